// Whether the program's console window is its own: opened for it alone,
// as Windows opens one for a console program started from Explorer, and
// closed the moment the program ends.
#pragma once

namespace os {

// True when the program runs in a console that no other process uses, so
// that nothing it wrote stays on the screen once it ends. False on a
// console shared with a shell (a Command Prompt, PowerShell, a script),
// without a console, and on POSIX systems, whose terminals outlive the
// program.
bool console_is_own();

}  // namespace os
