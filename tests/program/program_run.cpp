// The drawing left by an earlier run, the fixtures, and nc2cdl started
// through pipes in a scratch directory.
#include "program_run.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace {

// old_drawing_untouched compares this for equality, so the file system must store it exactly: FAT
// keeps modification times in two-second steps, and this is an even, whole second.
constexpr timespec long_ago{978307200, 0};  // 2001-01-01 00:00:00 UTC

}  // namespace

// The times are set after the write, which would otherwise stamp the present; a failure here marks
// the test failed but lets it run on.
void put_old_drawing(const scratch_dir& dir, std::string_view name) {
  dir.write(name, old_drawing);
  const timespec times[] = {long_ago, long_ago};
  if (utimensat(AT_FDCWD, (dir / name).c_str(), times, 0) != 0) {
    ADD_FAILURE() << "utimensat: " << std::strerror(errno);
  }
}

// Both names share one inode, so the date set through the first shows under the second. The folder
// is joined as plain text: "disk/" gives "disk/part.cdl".
void put_linked_drawing(const scratch_dir& dir, const std::string& folder) {
  put_old_drawing(dir, folder + "part.cdl");
  std::filesystem::create_hard_link(dir / (folder + "part.cdl"), dir / (folder + "hard.cdl"));
}

// lstat judges the name itself, so a link put there is not followed for its date.
testing::AssertionResult old_drawing_untouched(const scratch_dir& dir, std::string_view name) {
  struct stat st;
  if (lstat((dir / name).c_str(), &st) != 0) return testing::AssertionFailure() << name << " is gone";
  if (st.st_mtim.tv_sec != long_ago.tv_sec || st.st_mtim.tv_nsec != long_ago.tv_nsec) {
    return testing::AssertionFailure() << name << " was written to";
  }
  std::string bytes = dir.read(name);
  if (bytes != old_drawing) return testing::AssertionFailure() << name << " now holds \"" << bytes << "\"";
  return testing::AssertionSuccess();
}

std::string fixture(std::string_view name) {
  return read_file(std::filesystem::path(NC2CDL_FIXTURES) / name);
}

void put_worked_example(const scratch_dir& dir, std::string_view name) { dir.write(name, worked_example_nc()); }
std::string worked_example_nc() { return fixture("worked_example.nc"); }
std::string worked_example_drawing() { return fixture("worked_example.cdl"); }

program_result run_piped(const scratch_dir& dir, std::string_view input) {
  program_options options;
  options.input = input;
  return run_piped(dir, options);
}

// Whatever directory the caller set is replaced by dir, in this function's own copy of the
// options.
program_result run_piped(const scratch_dir& dir, program_options options) {
  options.dir = dir.path();
  return run_program(nc2cdl, {}, options);
}

program_result run_with_stdin_closed(const scratch_dir& dir) {
  program_options options;
  options.stdin_closed = true;
  return run_piped(dir, options);
}
