// The console control handler: it runs on a thread of its own that the
// system starts for the event, while the program goes on until it ends it.
#include "os/windows/control_handler.h"

#include <atomic>

namespace os {
namespace {

// The only state of the program outside the run: the handler cannot be
// handed anything else.
std::atomic<const wchar_t*> temporary_path{nullptr};
std::atomic<HANDLE> raw_console{nullptr};
std::atomic<DWORD> console_mode{0};
std::atomic<bool> events_held{false};

// The status of a program that Ctrl-C ended, as Windows gives it.
constexpr UINT ended_by_control_event = 0xC000013A;

BOOL WINAPI on_control_event(DWORD) {
  while (events_held.load()) Sleep(5);
  clean_up_now();
  // Ended here and at once, with the status the system's own handler
  // gives: the other threads may still be writing, and nothing of the
  // run may be taken for complete.
  TerminateProcess(GetCurrentProcess(), ended_by_control_event);
  return TRUE;
}

}  // namespace

void install_control_handler() { SetConsoleCtrlHandler(on_control_event, TRUE); }

void remove_on_exit(const wchar_t* path) { temporary_path.store(path); }

void restore_on_exit(HANDLE console, DWORD mode) {
  console_mode.store(mode);
  raw_console.store(console);
}

void hold_control_events(bool held) { events_held.store(held); }

void forget_console() { raw_console.store(nullptr); }

void clean_up_now() {
  if (HANDLE console = raw_console.exchange(nullptr)) SetConsoleMode(console, console_mode.load());
  if (const wchar_t* path = temporary_path.exchange(nullptr)) DeleteFileW(path);
}

}  // namespace os
