// The process on a POSIX system: its signals and its cores.
#include "os/process.h"

#include <csignal>
#include <thread>
#include <unistd.h>
#ifdef NC2CDL_HAVE_SCHED_GETAFFINITY
#include <sched.h>
#endif

#include "os/posix/signal_cleanup.h"

namespace os {

void set_up_process() {
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  install_cleanup_on_signals();
}

// Linux tells the cores of the process's affinity mask (taskset, a
// container's cpuset); elsewhere the cores online are the best answer.
std::size_t usable_cores() {
#ifdef NC2CDL_HAVE_SCHED_GETAFFINITY
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int n = CPU_COUNT(&allowed);
    if (n > 0) return static_cast<std::size_t>(n);
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) return static_cast<std::size_t>(online);
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace os
