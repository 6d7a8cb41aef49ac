// The console's processes: a console that Windows opened for this program
// alone (a double-click in Explorer, a shortcut) lists only this process;
// one shared with the shell it was started from lists the shell too.
#include "os/own_console.h"

#include <windows.h>

namespace os {

bool console_is_own() {
  DWORD ids[2];
  // The count of all the console's processes, however many fit.
  return GetConsoleProcessList(ids, 2) == 1;
}

}  // namespace os
