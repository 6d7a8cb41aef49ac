// A POSIX terminal belongs to whoever opened it and stays after the
// program: never a console of the program's own.
#include "os/own_console.h"

namespace os {

bool console_is_own() { return false; }

}  // namespace os
