// Arguments on Windows: the UTF-16 command line, split by the system's own
// rules for quotes and backslashes, each argument then turned into UTF-8.
#include "os/arguments.h"

#include <windows.h>

#include <shellapi.h>

#include "os/windows/wide_text.h"

namespace os {

std::vector<std::string> program_arguments(int argc, char** argv) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    for (int k = 1; k < count; ++k) args.push_back(utf8_of(wide[k]));
    LocalFree(wide);
    return args;
  }
  // Without the wide command line, the ANSI arguments are the best there is.
  for (int k = 1; k < argc; ++k) args.emplace_back(argv[k]);
  return args;
}

}  // namespace os
