// Removing the temporary file when a signal ends the program.
#include "os/posix/signal_cleanup.h"

#include <atomic>
#include <unistd.h>

namespace os {
namespace {

// The only state of the program outside the run: a signal handler cannot
// be handed anything else.
std::atomic<const char*> temporary_path{nullptr};

extern "C" void remove_and_die(int sig) {
  if (const char* path = temporary_path.exchange(nullptr)) ::unlink(path);
  die_by(sig);
}

}  // namespace

void install_cleanup_on_signals() {
  struct sigaction act {};
  act.sa_handler = remove_and_die;
  sigemptyset(&act.sa_mask);
  for (int sig : ending_signals) sigaddset(&act.sa_mask, sig);
  for (int sig : ending_signals) {
    struct sigaction old {};
    // A signal the program was started with ignored stays ignored.
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &act, nullptr);
  }
}

void remove_on_signal(const char* path) { temporary_path.store(path); }

void die_by(int sig) {
  std::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  sigprocmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(sig);
  _exit(128 + sig);
}

}  // namespace os
