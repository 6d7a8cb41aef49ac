// cdl2html: writes a CDL drawing, as nc2cdl writes it, as a page that shows
// its tool path in 3D: cdl2html DRAWING.cdl [PAGE.html]
#include <string>
#include <string_view>
#include <vector>

#include "os/arguments.h"
#include "os/own_console.h"
#include "os/process.h"
#include "preview/cdl2html.h"

int main(int argc, char** argv) {
  // A file size limit then shows as a failed write, not as a killed
  // program, and a signal leaves no temporary page behind.
  os::set_up_process();
  const std::vector<std::string> arguments = os::program_arguments(argc, argv);
  std::vector<std::string_view> args(arguments.begin(), arguments.end());
  return run_cdl2html(args, os::console_is_own());
}
