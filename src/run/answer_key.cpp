// The overwrite key: raw from a terminal, or the next byte of a pipe.
#include "run/answer_key.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <string_view>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr unsigned char escape = 0x1B;
// The further bytes of a cursor or function key, or of a multi-byte
// character, follow the first within this time.
constexpr int sequence_gap_ms = 50;
constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Puts the terminal into raw mode for one key and gives its settings back.
class raw_terminal {
 public:
  explicit raw_terminal(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSAFLUSH drops type-ahead: only a key pressed now answers.
    active_ = tcsetattr(fd_, TCSAFLUSH, &raw) == 0;
  }
  ~raw_terminal() { restore(); }
  raw_terminal(const raw_terminal&) = delete;
  raw_terminal& operator=(const raw_terminal&) = delete;

  void restore() {
    if (active_) tcsetattr(fd_, TCSANOW, &saved_);
    active_ = false;
  }

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

// Holds the signals that end the program while the key is awaited, so that
// they arrive on a descriptor beside the terminal instead of cutting in with
// the terminal still raw.
class held_signals {
 public:
  held_signals() {
    sigemptyset(&set_);
    for (int sig : ending_signals) sigaddset(&set_, sig);
    sigprocmask(SIG_BLOCK, &set_, &old_);
    fd_ = signalfd(-1, &set_, SFD_CLOEXEC);
  }
  ~held_signals() {
    if (fd_ >= 0) ::close(fd_);
    sigprocmask(SIG_SETMASK, &old_, nullptr);
  }
  held_signals(const held_signals&) = delete;
  held_signals& operator=(const held_signals&) = delete;

  int fd() const { return fd_; }

  // The signal that arrived; 0 if none could be read.
  int take() const {
    signalfd_siginfo info{};
    return ::read(fd_, &info, sizeof info) == sizeof info ? static_cast<int>(info.ssi_signo) : 0;
  }

 private:
  sigset_t set_{}, old_{};
  int fd_ = -1;
};

// Ends the program by the signal, as it would have without being held.
[[noreturn]] void die_by(int sig) {
  std::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  std::raise(sig);
  sigprocmask(SIG_UNBLOCK, &one, nullptr);
  _exit(128 + sig);
}

// Waits for input on the terminal. False after timeout_ms (-1 waits for
// ever) or when the terminal is gone. A held signal ends the program, with
// the terminal's settings given back first.
bool wait_for_key(int fd, held_signals& signals, raw_terminal& terminal, int timeout_ms) {
  pollfd fds[] = {{fd, POLLIN, 0}, {signals.fd(), POLLIN, 0}};
  for (;;) {
    int n = poll(fds, signals.fd() >= 0 ? 2 : 1, timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (fds[1].revents & POLLIN) {
      int sig = signals.take();
      if (sig != 0) {
        terminal.restore();
        die_by(sig);
      }
    }
    return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
  }
}

// Reads one key press: its first byte, and for an escape or a byte of 0x80
// and above whatever follows at once, so that nothing of it is left behind.
std::string read_raw_key(int fd) {
  held_signals signals;
  raw_terminal terminal(fd);
  std::string bytes;
  unsigned char byte;
  if (!wait_for_key(fd, signals, terminal, -1) || ::read(fd, &byte, 1) != 1) return bytes;
  bytes.push_back(static_cast<char>(byte));
  if (byte != escape && byte < 0x80) return bytes;
  char more[32];
  while (bytes.size() < 64 && wait_for_key(fd, signals, terminal, sequence_gap_ms)) {
    ssize_t n = ::read(fd, more, sizeof more);
    if (n <= 0) break;
    bytes.append(more, static_cast<std::size_t>(n));
  }
  return bytes;
}

// Control keys show in caret notation (^C, ^[); Enter shows nothing, since
// the line end follows anyway; a character of the terminal's own encoding
// shows as itself.
std::string echo_of(std::string_view bytes) {
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == '\r' || first == '\n') return {};
  if (first < 0x20 || first == 0x7F) return {'^', static_cast<char>(first ^ 0x40)};
  if (first < 0x80) return std::string(1, static_cast<char>(first));
  return std::string(bytes);
}

}  // namespace

answer_key read_answer_key(console& con) {
  std::string bytes;
  if (isatty(con.in_fd())) {
    bytes = read_raw_key(con.in_fd());
  } else if (auto byte = con.byte_after_word_line()) {
    bytes.push_back(static_cast<char>(*byte));
  }
  answer_key key;
  if (bytes.empty()) return key;
  key.echo = echo_of(bytes);
  // An escape sequence is a key without a character of its own.
  const bool sequence = static_cast<unsigned char>(bytes[0]) == escape && bytes.size() > 1;
  key.overw = sequence ? 0 : static_cast<unsigned char>(bytes[0]);
  return key;
}
