// Arguments on POSIX systems: the bytes of argv are the names as they are.
#include "os/arguments.h"

namespace os {

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  for (int k = 1; k < argc; ++k) args.emplace_back(argv[k]);
  return args;
}

}  // namespace os
