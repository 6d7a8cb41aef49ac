// Putting things right when a signal ends the program: the handler, the
// signals it takes, and what it is told to do.
#include "os/posix/signal_cleanup.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace os {
namespace {

// The only state of the program outside the run: a signal handler cannot
// be handed anything else. Each part is written while the signals are
// held, and marked ready last.
#ifdef PATH_MAX
constexpr std::size_t longest_path = PATH_MAX;
#else
constexpr std::size_t longest_path = 4096;
#endif
char temporary_path[longest_path];
std::atomic<bool> temporary_set{false};
int terminal_fd = -1;
termios terminal_settings{};
std::atomic<bool> terminal_set{false};

// Every signal whose default action ends the program. SIGPIPE and SIGXFSZ
// are among them, but the process ignores both, so that a failed write
// shows as a failure.
sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
                  SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS})
    sigaddset(&set, sig);
#ifdef SIGPOLL
  sigaddset(&set, SIGPOLL);
#endif
#ifdef SIGSTKFLT
  sigaddset(&set, SIGSTKFLT);
#endif
#ifdef SIGPWR
  sigaddset(&set, SIGPWR);
#endif
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
#endif
  return set;
}

extern "C" void clean_up_and_die(int sig) {
  clean_up_now();
  die_by(sig);
}

}  // namespace

void install_cleanup_on_signals() {
  const sigset_t all = ending_signals();
  struct sigaction act {};
  act.sa_handler = clean_up_and_die;
  act.sa_mask = all;  // one clean-up at a time
  for (int sig = 1; sig < 128; ++sig) {
    if (sigismember(&all, sig) != 1) continue;
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    sigaction(sig, &act, nullptr);
  }
}

void remove_on_signal(const std::string& path) {
  if (path.size() >= sizeof temporary_path) return;
  signals_held held;
  temporary_set.store(false);
  std::memcpy(temporary_path, path.c_str(), path.size() + 1);
  temporary_set.store(true);
}

void forget_temporary() { temporary_set.store(false); }

void restore_on_signal(int fd, const termios& settings) {
  signals_held held;
  terminal_set.store(false);
  terminal_fd = fd;
  terminal_settings = settings;
  terminal_set.store(true);
}

void forget_terminal() { terminal_set.store(false); }

void clean_up_now() {
  if (terminal_set.exchange(false)) tcsetattr(terminal_fd, TCSANOW, &terminal_settings);
  if (temporary_set.exchange(false)) ::unlink(temporary_path);
}

void die_by(int sig) {
  struct sigaction act {};
  act.sa_handler = SIG_DFL;
  sigemptyset(&act.sa_mask);
  sigaction(sig, &act, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(sig);
  _exit(128 + sig);
}

signals_held::signals_held() {
  const sigset_t all = ending_signals();
  pthread_sigmask(SIG_BLOCK, &all, &old_);
}

signals_held::~signals_held() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace os
