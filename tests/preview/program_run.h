// Runs a built program as a user runs it from a shell: arguments, a working
// directory of its own, stdin from bytes, stdout and stderr caught apart.
#pragma once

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

// A fresh directory, removed with everything in it when the test ends.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  void write(std::string_view name, std::string_view bytes) const;
  std::string read(std::string_view name) const;
  // The names in the directory, sorted: a left-over temporary file shows here.
  std::vector<std::string> names() const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& file);
