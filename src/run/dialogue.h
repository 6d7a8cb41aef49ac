// One run of the converter: the console dialogue, both files, the
// conversion, and the exit status.
#pragma once

#include <string>

#include "run/console.h"

// Exit statuses of a run.
namespace exit_status {
constexpr int completed = 0;
constexpr int failed = 1;           // a file not opened, the overwrite refused, the NC file unreadable
constexpr int drawing_failed = 255;  // the drawing file could not be written in full
}  // namespace exit_status

// How a run ended, for a closing word where the console would vanish with
// the program.
struct run_ending {
  std::string drawing;   // the drawing file's name as given; empty when none was read
  bool written = false;  // the drawing was written in full under that name
};

// Greets the operator, asks for both names, converts, and returns the exit
// status; `ending` tells the drawing's name and whether it was written.
int run_conversion(console& con, run_ending& ending);
