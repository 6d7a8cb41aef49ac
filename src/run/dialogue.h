// One run of the converter: the console dialogue, both files, the
// conversion, and the exit status.
#pragma once

#include "run/console.h"

// Exit statuses of a run.
namespace exit_status {
constexpr int completed = 0;
constexpr int failed = 1;           // a file not opened, the overwrite refused, the NC file unreadable
constexpr int drawing_failed = 255;  // the drawing file could not be written in full
}  // namespace exit_status

// Greets the operator, asks for both names, converts, and returns the exit status.
int run_conversion(console& con);
