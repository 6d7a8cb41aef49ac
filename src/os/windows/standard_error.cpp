// The standard error stream on Windows, as the program was started with it.
#include "os/standard_error.h"

#include "os/windows/handle.h"

namespace os {

handle standard_error() { return handle_from(GetStdHandle(STD_ERROR_HANDLE)); }

}  // namespace os
