// What the file system under an open file keeps: Windows' own file systems
// fill a gap left by a write past the end.
#include "os/file.h"

namespace os {

bool keeps_writes_past_end(handle) { return true; }

}  // namespace os
