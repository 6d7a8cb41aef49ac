// cdl2svg: draws the wireframe of a CDL drawing, as nc2cdl writes it, as an
// SVG picture: cdl2svg DRAWING.cdl [PICTURE.svg]
#include <string>
#include <string_view>
#include <vector>

#include "os/arguments.h"
#include "os/own_console.h"
#include "os/process.h"
#include "preview/cdl2svg.h"

int main(int argc, char** argv) {
  // A file size limit then shows as a failed write, not as a killed
  // program, and a signal leaves no temporary picture behind.
  os::set_up_process();
  // The names as UTF-8, whatever the system gave main.
  const std::vector<std::string> arguments = os::program_arguments(argc, argv);
  std::vector<std::string_view> args(arguments.begin(), arguments.end());
  return run_cdl2svg(args, os::console_is_own());
}
