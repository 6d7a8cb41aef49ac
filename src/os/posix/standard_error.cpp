// The standard error stream on POSIX systems: descriptor 2.
#include "os/standard_error.h"

#include <unistd.h>

namespace os {

handle standard_error() { return {STDERR_FILENO}; }

}  // namespace os
