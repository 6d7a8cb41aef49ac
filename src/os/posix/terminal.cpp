// The console on a POSIX system: a terminal or a pipe on descriptors 0 and
// 1, and one key read raw with the terminal's settings given back.
#include "os/terminal.h"

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "os/posix/signal_cleanup.h"

namespace os {
namespace {

constexpr unsigned char escape = 0x1B;
// The further bytes of a cursor or function key, or of a multi-byte
// character, follow the first within this time.
constexpr int sequence_gap_ms = 50;

int fd_of(handle h) { return static_cast<int>(h.value); }

// Puts the terminal into raw mode for one key and gives its settings back,
// also when a signal ends the program meanwhile: the change and its
// registration with the signal handler happen as one.
class raw_terminal {
 public:
  explicit raw_terminal(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    signals_held held;
    // TCSAFLUSH drops type-ahead: only a key pressed now answers.
    active_ = tcsetattr(fd_, TCSAFLUSH, &raw) == 0;
    if (active_) restore_on_signal(fd_, saved_);
  }
  ~raw_terminal() { restore(); }
  raw_terminal(const raw_terminal&) = delete;
  raw_terminal& operator=(const raw_terminal&) = delete;

  // What was typed after the key is dropped with the raw mode: "yes"
  // answers with its "y", and "es" is no command for the shell.
  void restore() {
    if (!active_) return;
    signals_held held;
    tcflush(fd_, TCIFLUSH);
    tcsetattr(fd_, TCSANOW, &saved_);
    forget_terminal();
    active_ = false;
  }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

// Waits for input on the terminal. False after timeout_ms (-1 waits for
// ever) or when the terminal is gone.
bool wait_for_key(int fd, int timeout_ms) {
  pollfd fds[] = {{fd, POLLIN, 0}};
  for (;;) {
    int n = poll(fds, 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
}

// One key press: its first byte, and for an escape or a byte of 0x80 and
// above whatever follows at once, so that nothing of it is left behind.
std::string read_key_bytes(int fd) {
  raw_terminal terminal(fd);
  std::string bytes;
  unsigned char byte;
  if (!wait_for_key(fd, -1) || ::read(fd, &byte, 1) != 1) return bytes;
  bytes.push_back(static_cast<char>(byte));
  if (byte != escape && byte < 0x80) return bytes;
  char more[32];
  while (bytes.size() < 64 && wait_for_key(fd, sequence_gap_ms)) {
    ssize_t n = ::read(fd, more, sizeof more);
    if (n <= 0) break;
    bytes.append(more, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace

bool is_terminal(handle h) { return isatty(fd_of(h)) == 1; }

void write_console(handle h, std::string_view text) { write_all(h, text.data(), text.size()); }

read_result read_console(handle h, char* into, std::size_t n) { return read_some(h, into, n); }

std::string name_from_console(std::string bytes) { return bytes; }

key_press read_raw_key(handle terminal) {
  key_press key;
  key.text = read_key_bytes(fd_of(terminal));
  if (key.text.empty()) return key;
  key.pressed = true;
  // An escape sequence is a key without a character of its own.
  const auto first = static_cast<unsigned char>(key.text[0]);
  key.code = first == escape && key.text.size() > 1 ? 0 : first;
  return key;
}

}  // namespace os
