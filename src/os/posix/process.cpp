// The process on a POSIX system: its signals and its cores.
#include "os/process.h"

#include <csignal>
#include <sched.h>
#include <thread>

#include "os/posix/signal_cleanup.h"

namespace os {

void set_up_process() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  install_cleanup_on_signals();
}

std::size_t usable_cores() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int n = CPU_COUNT(&allowed);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace os
