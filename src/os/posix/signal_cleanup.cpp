// Putting things right when a signal ends the program: the handler, the
// signals it takes, and what it is told to do.
#include "os/posix/signal_cleanup.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace os {
namespace {

// The only state of the program outside the run: a signal handler cannot
// be handed anything else. Each part is written while the signals are
// held, and marked ready last.
char temporary_base[NAME_MAX + 1];
int temporary_folder = -1;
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

// A stop from the keyboard's job control (TSTP, or TTIN and TTOU from a
// shell) while a key is read raw: the terminal is given back before the
// program stops, so that the shell is usable meanwhile, and put raw again
// when it goes on. The stop itself is the system's, as if there were no
// handler (a process group that no shell controls is not stopped).
extern "C" void stop_with_terminal_given_back(int sig) {
  const int saved_errno = errno;
  termios raw{};
  const bool give_back = terminal_set.load() && tcgetattr(terminal_fd, &raw) == 0;
  if (give_back) tcsetattr(terminal_fd, TCSANOW, &terminal_settings);
  struct sigaction act {}, ours {};
  act.sa_handler = SIG_DFL;
  sigemptyset(&act.sa_mask);
  sigaction(sig, &act, &ours);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(sig);
  // Going on (CONT): the handler and the raw mode back.
  pthread_sigmask(SIG_BLOCK, &one, nullptr);
  sigaction(sig, &ours, nullptr);
  if (give_back && terminal_set.load()) tcsetattr(terminal_fd, TCSANOW, &raw);
  errno = saved_errno;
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
  struct sigaction stop {};
  stop.sa_handler = stop_with_terminal_given_back;
  sigemptyset(&stop.sa_mask);
  // Setting the terminal from the background would stop the program
  // again: TTOU waits while the handler runs.
  sigaddset(&stop.sa_mask, SIGTTOU);
  stop.sa_flags = SA_RESTART;
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    sigaction(sig, &stop, nullptr);
  }
}

void remove_on_signal(int folder, const std::string& base) {
  if (base.size() >= sizeof temporary_base) return;
  signals_held held;
  forget_temporary();
  const int kept = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (kept < 0) return;
  std::memcpy(temporary_base, base.c_str(), base.size() + 1);
  temporary_folder = kept;
  temporary_set.store(true);
}

void forget_temporary() {
  signals_held held;
  if (!temporary_set.exchange(false)) return;
  ::close(temporary_folder);
  temporary_folder = -1;
}

bool remove_registered_temporary() {
  signals_held held;
  if (!temporary_set.load()) return false;
  ::unlinkat(temporary_folder, temporary_base, 0);
  forget_temporary();
  return true;
}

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
  if (temporary_set.exchange(false)) ::unlinkat(temporary_folder, temporary_base, 0);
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
