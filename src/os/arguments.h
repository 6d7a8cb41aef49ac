// The program's command-line arguments as UTF-8 text, whatever form the
// system hands them over in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace os {

// The arguments after the program's own name, as main received them
// (argc, argv), each turned into UTF-8 once. On POSIX systems the bytes
// are taken as they are; on Windows they are read again from the wide
// command line, since argv holds them in the ANSI code page, where most
// characters of a file name are lost.
std::vector<std::string> program_arguments(int argc, char** argv);

#if defined(_WIN32)
// "/?" asks a program for its help, as it asks every Windows command.
inline constexpr bool slash_asks_help = true;
#else
inline constexpr bool slash_asks_help = false;
#endif

}  // namespace os
