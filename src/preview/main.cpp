// cdl2svg: draws the wireframe of a CDL drawing, as nc2cdl writes it, as an
// SVG picture: cdl2svg DRAWING.cdl PICTURE.svg
#include <csignal>
#include <string_view>
#include <vector>

#include "preview/cdl2svg.h"

int main(int argc, char** argv) {
  // A file size limit then shows as a failed write, not as a killed program.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string_view> args;
  for (int k = 1; k < argc; ++k) args.emplace_back(argv[k]);
  return run_cdl2svg(args);
}
