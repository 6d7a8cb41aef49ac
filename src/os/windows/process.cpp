// The process on Windows: its console control events and its cores.
#include "os/process.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <bit>
#include <cstdio>
#include <thread>

#include "os/windows/control_handler.h"

namespace os {

void set_up_process() {
  // No message box for a missing disk or a crash: a console program
  // reports by its status.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  // Texts written through the C library keep their bytes, as those of
  // write_console do: no CR before every line feed. A program started
  // without standard streams has no descriptor (-2) to set.
  for (std::FILE* stream : {stdout, stderr}) {
    if (_fileno(stream) >= 0) _setmode(_fileno(stream), _O_BINARY);
  }
  install_control_handler();
}

std::size_t usable_cores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
    const int n = std::popcount(static_cast<std::uint64_t>(process));
    if (n > 0) return static_cast<std::size_t>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? n : 1;
}

}  // namespace os
