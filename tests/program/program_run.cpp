// Starting nc2cdl through pipes or under a pseudo-terminal, and reading what
// it shows, with a time limit on every wait.
#include "program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

namespace {

using steady = std::chrono::steady_clock;

// Long enough for a loaded machine; only a program that hangs runs into it.
constexpr auto patience = std::chrono::seconds(30);

int ms_until(steady::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

ending ending_of(int wait_status) {
  if (WIFSIGNALED(wait_status)) return killed_by(WTERMSIG(wait_status));
  return exited(WEXITSTATUS(wait_status));
}

// Waits for the program to end; kills it if it does not within the deadline.
ending wait_child(pid_t pid, steady::time_point deadline) {
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return ending_of(status);
    if (r < 0 && errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      return {};
    }
    if (steady::now() >= deadline) {
      ADD_FAILURE() << "nc2cdl did not end in time; killed";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return ending_of(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// In the child, between fork and exec: the program starts with no signal
// blocked or ignored, whatever the test process does with them.
void reset_signals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  std::signal(SIGPIPE, SIG_DFL);
}

// In the child: puts fd at target, without close-on-exec.
void place_fd(int fd, int target) {
  if (fd == target) {
    fcntl(fd, F_SETFD, 0);
  } else {
    dup2(fd, target);
  }
}

[[noreturn]] void exec_program(const char* dir) {
  reset_signals();
  if (chdir(dir) != 0) _exit(126);
  execl(NC2CDL_BINARY, NC2CDL_BINARY, static_cast<char*>(nullptr));
  _exit(127);
}

// A write to a pipe that the program has closed must fail, not kill the test.
void ignore_broken_pipes() {
  static const bool done = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

piped_run run_through_pipes(const scratch_dir& dir, const pipe_setup& setup) {
  ignore_broken_pipes();
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return {};
  }
  const std::string where = dir.path().string();
  pid_t pid = fork();
  if (pid == 0) {
    if (setup.input) {
      place_fd(in[0], STDIN_FILENO);
    } else {
      close(STDIN_FILENO);
    }
    for (auto [end, fd, target] : {std::tuple{setup.out, out[1], STDOUT_FILENO}, {setup.err, err[1], STDERR_FILENO}}) {
      if (end == console_end::closed) {
        close(target);
      } else {
        place_fd(fd, target);
      }
    }
    if (setup.file_size_limit) {
      const rlimit limit{*setup.file_size_limit, *setup.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    exec_program(where.c_str());
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Nothing the program writes can reach a reader that has gone.
  if (setup.out != console_end::caught) {
    close(out[0]);
    out[0] = -1;
  }
  if (setup.err != console_end::caught) {
    close(err[0]);
    err[0] = -1;
  }

  const auto deadline = steady::now() + patience;
  piped_run run;
  std::string_view left = setup.input.value_or(std::string_view{});
  int to_program = in[1];
  if (left.empty()) {
    close(to_program);
    to_program = -1;
  } else {
    fcntl(to_program, F_SETFL, O_NONBLOCK);
  }
  int from_program[] = {out[0], err[0]};
  std::string* caught[] = {&run.out, &run.err};
  while ((to_program >= 0 || from_program[0] >= 0 || from_program[1] >= 0) && steady::now() < deadline) {
    pollfd fds[] = {{to_program, POLLOUT, 0}, {from_program[0], POLLIN, 0}, {from_program[1], POLLIN, 0}};
    if (poll(fds, 3, ms_until(deadline)) < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) {
      ssize_t n = write(to_program, left.data(), left.size());
      if (n > 0) left.remove_prefix(static_cast<std::size_t>(n));
      if (left.empty() || (n < 0 && errno != EAGAIN)) {
        close(to_program);
        to_program = -1;
      }
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k + 1].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(from_program[k], buffer, sizeof buffer);
      if (n > 0) {
        caught[k]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(from_program[k]);
        from_program[k] = -1;
      }
    }
  }
  for (int fd : {to_program, from_program[0], from_program[1]}) {
    if (fd >= 0) close(fd);
  }
  run.end = wait_child(pid, deadline);
  return run;
}

}  // namespace

std::string on_terminal(std::string_view text) {
  std::string shown;
  for (char ch : text) {
    if (ch == '\n') shown += '\r';
    shown += ch;
  }
  return shown;
}

void PrintTo(const ending& e, std::ostream* os) {
  if (e.signal != 0) {
    *os << "killed by signal " << e.signal << " (" << strsignal(e.signal) << ")";
  } else {
    *os << "exit status " << e.code;
  }
}

namespace {

constexpr timespec long_ago{978307200, 0};  // 2001-01-01 00:00:00 UTC

}  // namespace

void put_old_drawing(const scratch_dir& dir, std::string_view name) {
  dir.write(name, old_drawing);
  const timespec times[] = {long_ago, long_ago};
  if (utimensat(AT_FDCWD, (dir / name).c_str(), times, 0) != 0) {
    ADD_FAILURE() << "utimensat: " << std::strerror(errno);
  }
}

testing::AssertionResult old_drawing_untouched(const scratch_dir& dir, std::string_view name) {
  struct stat st;
  if (lstat((dir / name).c_str(), &st) != 0) return testing::AssertionFailure() << name << " is gone";
  if (st.st_mtim.tv_sec != long_ago.tv_sec || st.st_mtim.tv_nsec != long_ago.tv_nsec) {
    return testing::AssertionFailure() << name << " was written to";
  }
  std::string bytes = dir.read(name);
  if (bytes != old_drawing) return testing::AssertionFailure() << name << " now holds \"" << bytes << "\"";
  return testing::AssertionSuccess();
}

std::string fixture(std::string_view name) {
  return read_file(std::filesystem::path(NC2CDL_FIXTURES) / name);
}

piped_run run_piped(const scratch_dir& dir, std::string_view input) {
  pipe_setup setup;
  setup.input = input;
  return run_through_pipes(dir, setup);
}

piped_run run_with_stdin_closed(const scratch_dir& dir) { return run_through_pipes(dir, pipe_setup{}); }

piped_run run_piped(const scratch_dir& dir, const pipe_setup& setup) { return run_through_pipes(dir, setup); }

pty_run::pty_run(const scratch_dir& dir) {
  const std::string where = dir.path().string();
  pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ == 0) exec_program(where.c_str());
  if (pid_ < 0) {
    ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    end_ = ending{};
    screen_closed_ = true;
  }
}

pty_run::~pty_run() {
  if (!end_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) close(master_);
}

bool pty_run::read_some(int timeout_ms) {
  if (screen_closed_) return false;
  pollfd fd{master_, POLLIN, 0};
  int n = poll(&fd, 1, timeout_ms);
  if (n <= 0) return false;
  char buffer[4096];
  ssize_t got = read(master_, buffer, sizeof buffer);
  if (got > 0) {
    screen_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  // EIO: the program has closed its side of the terminal.
  if (got == 0 || errno != EINTR) screen_closed_ = true;
  return false;
}

bool pty_run::ended() {
  if (end_) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) end_ = ending_of(status);
  return end_.has_value();
}

bool pty_run::wait_for(std::string_view text) {
  const auto deadline = steady::now() + patience;
  for (;;) {
    auto at = screen_.find(text, waited_);
    if (at != std::string::npos) {
      waited_ = at + text.size();
      return true;
    }
    if (screen_closed_ || steady::now() >= deadline) return false;
    read_some(ms_until(deadline));
  }
}

bool pty_run::wait_until_raw() {
  const auto deadline = steady::now() + patience;
  for (;;) {
    termios now = settings();
    if ((now.c_lflag & (ICANON | ECHO)) == 0) return true;
    if (ended() || steady::now() >= deadline) return false;
    if (!read_some(2)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void pty_run::type(std::string_view keys) {
  while (!keys.empty()) {
    ssize_t n = write(master_, keys.data(), keys.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ADD_FAILURE() << "cannot type on the terminal: " << std::strerror(errno);
      return;
    }
    keys.remove_prefix(static_cast<std::size_t>(n));
  }
}

void pty_run::send_signal(int sig) {
  if (!end_) kill(pid_, sig);
}

ending pty_run::finish() {
  const auto deadline = steady::now() + patience;
  while (!screen_closed_ && steady::now() < deadline) read_some(ms_until(deadline));
  if (!end_) end_ = wait_child(pid_, deadline);
  return *end_;
}

termios pty_run::settings() const {
  termios now{};
  if (tcgetattr(master_, &now) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
  return now;
}

std::size_t pty_run::unread_input() const {
  char name[256];
  if (ptsname_r(master_, name, sizeof name) != 0) {
    ADD_FAILURE() << "ptsname_r: " << std::strerror(errno);
    return 0;
  }
  int slave = open(name, O_RDWR | O_NOCTTY);
  if (slave < 0) {
    ADD_FAILURE() << "cannot open " << name << ": " << std::strerror(errno);
    return 0;
  }
  // In canonical mode this counts a partial line too: the kernel pushes
  // pending input as a line when the mode changes back to canonical.
  int pending = 0;
  if (ioctl(slave, FIONREAD, &pending) != 0) ADD_FAILURE() << "FIONREAD: " << std::strerror(errno);
  close(slave);
  return static_cast<std::size_t>(pending);
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc)) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}
