// Runs a built program as a user runs it from a shell: arguments, a working
// directory of its own, stdin from bytes, stdout and stderr caught apart.
#pragma once

#include "scratch_dir.h"

#include <sys/resource.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct program_result {
  std::string out, err;
  int status = -1;  // the exit status; -1 when a signal ended the program
  int signal = 0;
};

struct program_options {
  std::filesystem::path dir;               // the working directory
  std::string input;                       // all of standard input
  std::optional<rlim_t> file_size_limit;   // RLIMIT_FSIZE, in bytes
};

program_result run_program(const std::string& binary, const std::vector<std::string>& args,
                           const program_options& options);

