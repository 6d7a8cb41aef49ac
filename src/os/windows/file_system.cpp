// Which kind of file system an open file is on: Windows' own file systems
// are a disk's, and fill a gap left by a write past the end.
#include "os/file.h"

namespace os {

file_system_kind file_system_of(handle) { return file_system_kind::disk; }

}  // namespace os
