// Starting a program through pipes or under a pseudo-terminal and reading
// what it shows, with a time limit on every wait.
#include "process_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <iterator>
#include <thread>
#include <tuple>

#include <gtest/gtest.h>

extern char** environ;

namespace {

using steady = std::chrono::steady_clock;

// Long enough for a loaded machine under a sanitizer; only a program that
// hangs runs into it.
constexpr auto patience = std::chrono::seconds(120);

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
      ADD_FAILURE() << "the program did not end in time; killed";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return ending_of(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// This process's environment with the given NAME=value entries put over
// it, made before fork: the child may only call what is safe after fork.
std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::vector<std::string> all;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    const bool changed = std::any_of(changes.begin(), changes.end(), [&](const std::string& c) {
      return std::string_view(c).substr(0, c.find('=')) == name;
    });
    if (!changed) all.emplace_back(entry);
  }
  all.insert(all.end(), changes.begin(), changes.end());
  return all;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> p;
  for (std::string& t : texts) p.push_back(t.data());
  p.push_back(nullptr);
  return p;
}

// All the child needs from the test, ready before fork.
struct exec_plan {
  std::string binary, dir;
  std::vector<std::string> args, environment;
  std::vector<char*> argv, envp;
  std::optional<rlim_t> file_size_limit;
  bool one_core = false;
  std::optional<uid_t> user;
  std::vector<int> ignored_signals;

  exec_plan(const std::string& program, const std::vector<std::string>& arguments, const std::filesystem::path& where,
            const std::vector<std::string>& changes)
      : binary(program), dir(where.string()), args{program}, environment(environment_with(changes)) {
    args.insert(args.end(), arguments.begin(), arguments.end());
    argv = pointers_to(args);
    envp = pointers_to(environment);
  }
};

// In the child, between fork and exec: the program starts with no signal
// blocked or ignored, whatever the test process (or the shell that started
// it in the background) does with them, but for those the test has it
// start with ignored, and a signal that would dump core
// leaves no core file among the files a test compares.
[[noreturn]] void exec_program(const exec_plan& plan) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
  for (int sig : plan.ignored_signals) std::signal(sig, SIG_IGN);
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  if (!plan.dir.empty() && chdir(plan.dir.c_str()) != 0) _exit(126);
  if (plan.file_size_limit) {
    const rlimit limit{*plan.file_size_limit, *plan.file_size_limit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  }
  if (plan.one_core) {
    // The first of the cores the test may use, as `taskset -c` would give.
    cpu_set_t allowed, one;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) _exit(124);
    std::size_t first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &allowed)) ++first;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(124);
  }
  if (plan.user && (setgroups(0, nullptr) != 0 || setgid(*plan.user) != 0 || setuid(*plan.user) != 0)) _exit(123);
  execve(plan.binary.c_str(), plan.argv.data(), plan.envp.data());
  _exit(127);
}

// In the child: puts fd at target, without close-on-exec.
void place_fd(int fd, int target) {
  if (fd == target) {
    fcntl(fd, F_SETFD, 0);
  } else {
    dup2(fd, target);
  }
}

// A write to a pipe that the program has closed must fail, not kill the test.
void ignore_broken_pipes() {
  static const bool done = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

}  // namespace

void PrintTo(const ending& e, std::ostream* os) {
  if (e.signal != 0) {
    *os << "killed by signal " << e.signal << " (" << strsignal(e.signal) << ")";
  } else {
    *os << "exit status " << e.code;
  }
}

piped_process::piped_process(const std::string& binary, const std::vector<std::string>& args,
                             const program_options& options)
    : input_(options.input) {
  ignore_broken_pipes();
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    ended_ = true;
    return;
  }
  exec_plan plan(binary, args, options.dir, options.environment);
  plan.file_size_limit = options.file_size_limit;
  plan.one_core = options.one_core;
  plan.user = options.user;
  plan.ignored_signals = options.ignored_signals;
  pid_ = fork();
  if (pid_ == 0) {
    if (options.stdin_closed) {
      close(STDIN_FILENO);
    } else {
      place_fd(in[0], STDIN_FILENO);
    }
    for (auto [end, fd, target] : {std::tuple{options.out, out[1], STDOUT_FILENO}, {options.err, err[1], STDERR_FILENO}}) {
      if (end == stream_end::closed) {
        close(target);
      } else {
        place_fd(fd, target);
      }
    }
    exec_program(plan);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (pid_ < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ended_ = true;
  }
  // Nothing the program writes can reach a reader that has gone.
  from_program_[0] = out[0];
  from_program_[1] = err[0];
  for (auto [end, k] : {std::pair{options.out, 0}, {options.err, 1}}) {
    if (end != stream_end::caught) {
      close(from_program_[k]);
      from_program_[k] = -1;
    }
  }
  left_ = input_;
  to_program_ = in[1];
  if (left_.empty() || options.stdin_closed) {
    close(to_program_);
    to_program_ = -1;
  } else {
    fcntl(to_program_, F_SETFL, O_NONBLOCK);
  }
}

piped_process::~piped_process() {
  for (int fd : {to_program_, from_program_[0], from_program_[1]}) {
    if (fd >= 0) close(fd);
  }
  if (!ended_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
}

// poll ignores an entry whose fd is negative: a closed stream drops out.
bool piped_process::pump(int timeout_ms) {
  if (to_program_ < 0 && from_program_[0] < 0 && from_program_[1] < 0) return false;
  pollfd fds[] = {{to_program_, POLLOUT, 0}, {from_program_[0], POLLIN, 0}, {from_program_[1], POLLIN, 0}};
  if (poll(fds, 3, timeout_ms) < 0) return errno == EINTR;
  if (fds[0].revents != 0) {
    ssize_t n = write(to_program_, left_.data(), left_.size());
    if (n > 0) left_.remove_prefix(static_cast<std::size_t>(n));
    // The program may close its stdin before it has read it all.
    if (left_.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      close(to_program_);
      to_program_ = -1;
    }
  }
  std::string* caught[] = {&result_.out, &result_.err};
  for (int k = 0; k < 2; ++k) {
    if (fds[k + 1].revents == 0) continue;
    char buffer[65536];
    ssize_t n = read(from_program_[k], buffer, sizeof buffer);
    if (n > 0) {
      caught[k]->append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      close(from_program_[k]);
      from_program_[k] = -1;
    }
  }
  return true;
}

bool piped_process::wait_for_output(std::string_view text) {
  const auto deadline = steady::now() + patience;
  while (result_.out.find(text) == std::string::npos) {
    if (steady::now() >= deadline || !pump(ms_until(deadline))) return false;
  }
  return true;
}

void piped_process::send_signal(int sig) {
  if (!ended_ && pid_ > 0) kill(pid_, sig);
}

program_result piped_process::finish() {
  const auto deadline = steady::now() + patience;
  while (steady::now() < deadline && pump(ms_until(deadline))) {
  }
  for (int* fd : {&to_program_, &from_program_[0], &from_program_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  if (!ended_ && pid_ > 0) {
    const ending e = wait_child(pid_, deadline);
    ended_ = true;
    result_.status = e.code;
    result_.signal = e.signal;
  }
  return result_;
}

std::string why_user_cannot_run(uid_t user, const std::string& binary, const std::filesystem::path& dir) {
  const std::string folder = dir.string();
  const pid_t child = fork();
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(3);
    if (access(binary.c_str(), X_OK) != 0) _exit(1);
    if (access(folder.c_str(), X_OK) != 0) _exit(2);
    _exit(0);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "cannot start a process to see";
  switch (WEXITSTATUS(status)) {
    case 0:
      return {};
    case 1:
      return "user " + std::to_string(user) + " cannot reach " + binary + " (a private folder on the way)";
    case 2:
      return "user " + std::to_string(user) + " cannot reach " + folder;
    default:
      return "cannot become user " + std::to_string(user);
  }
}

program_result run_program(const std::string& binary, const std::vector<std::string>& args,
                           const program_options& options) {
  return piped_process(binary, args, options).finish();
}

std::string on_terminal(std::string_view text) {
  std::string shown;
  for (char ch : text) {
    if (ch == '\n') shown += '\r';
    shown += ch;
  }
  return shown;
}

pty_run::pty_run(const std::string& binary, const std::filesystem::path& dir, const std::vector<int>& ignored_signals) {
  exec_plan plan(binary, {}, dir, {});
  plan.ignored_signals = ignored_signals;
  pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ == 0) exec_program(plan);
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

pid_t pty_run::foreground_group() const { return tcgetpgrp(master_); }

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
