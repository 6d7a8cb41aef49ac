// The standard error stream, where cdl2svg writes its messages; nc2cdl
// writes nothing there.
#pragma once

#include "os/file.h"

namespace os {

handle standard_error();

}  // namespace os
