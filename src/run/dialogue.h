// One run of the converter: the console dialogue, both files, the
// conversion, and the exit status.
#pragma once

#include "run/console.h"

// Exit statuses of a run.
constexpr int status_completed = 0;
constexpr int status_failed = 1;           // a file not opened, the overwrite refused, the NC file unreadable
constexpr int status_drawing_failed = 255;  // the drawing file could not be written in full

// Greets the operator, asks for both names, converts, and returns the exit status.
int run_conversion(console& con);
