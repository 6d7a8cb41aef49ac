// cdl2svg: draws the wireframe of a CDL drawing, as nc2cdl writes it, as an
// SVG picture: cdl2svg DRAWING.cdl PICTURE.svg
#include <string_view>
#include <vector>

#include "os/process.h"
#include "preview/cdl2svg.h"

int main(int argc, char** argv) {
  // A file size limit then shows as a failed write, not as a killed
  // program, and a signal leaves no temporary picture behind.
  os::set_up_process();
  std::vector<std::string_view> args;
  for (int k = 1; k < argc; ++k) args.emplace_back(argv[k]);
  return run_cdl2svg(args);
}
