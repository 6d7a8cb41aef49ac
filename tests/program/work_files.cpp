// Generated NC programs, the operator's work directory, and snapshots of
// every name in a directory.
#include "work_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <gtest/gtest.h>

#include "program_run.h"

// Odd lines go to (1, 2, 3) and even lines to its mirror point, so no line repeats the position
// before it.
std::string zigzag_nc(int lines) {
  std::string nc;
  for (int n = 1; n <= lines; ++n) nc += n % 2 == 1 ? "X1. Y2. Z3.\n" : "X-1. Y-2. Z-3.\n";
  return nc;
}

std::string zigzag_drawing(int lines) {
  std::string cdl = "VIEW 1,1,0,0,0,1,0,0,0,1\r\n";
  for (int n = 2; n <= lines; ++n) {
    cdl += n % 2 == 0 ? "LINE  1.000,2.000,3.000,-1.000,-2.000,-3.000,5,1,1\r\n"
                      : "LINE  -1.000,-2.000,-3.000,1.000,2.000,3.000,10,1,1\r\n";
  }
  return cdl;
}

// The mode is printed in octal, so a regular file with 0644 reads 100644; std::dec follows each
// change of base so that it does not leak into later output.
std::ostream& operator<<(std::ostream& os, const file_state& f) {
  return os << "{mode " << std::oct << f.kind_and_mode << std::dec << ", inode " << f.inode << ", links " << f.links
            << ", size " << f.size << ", mtime " << f.mtime_ns << ", ctime " << f.ctime_ns << ", checksum "
            << std::hex << f.checksum << std::dec << (f.link_target.empty() ? "" : ", -> " + f.link_target) << "}";
}

namespace {

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325u;
  for (char ch : bytes) {
    // Without the cast, a byte above 0x7f would be sign-extended where char is signed and would
    // flip the high bits of h too.
    h ^= static_cast<unsigned char>(ch);
    h *= 0x100000001b3u;
  }
  return h;
}

// The seconds are widened before the multiplication, so it is done in 64 bits.
std::int64_t nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

}  // namespace

std::vector<std::string> all_names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives the end iterator: the loop is skipped, the test fails and
  // the list comes back empty.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  if (ec) ADD_FAILURE() << "cannot list " << folder << ": " << ec.message();
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> other_names(const std::filesystem::path& folder, const std::vector<std::string>& known) {
  std::vector<std::string> others;
  for (const std::string& n : all_names_in(folder))
    if (std::find(known.begin(), known.end(), n) == known.end()) others.push_back(n);
  return others;
}

std::map<std::string, file_state> snapshot(const scratch_dir& dir) {
  std::map<std::string, file_state> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir.path(), ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::filesystem::path& p = it->path();
    struct stat st;
    // lstat describes a link itself, so a dangling one is recorded like any other name.
    if (lstat(p.c_str(), &st) != 0) {
      ADD_FAILURE() << "lstat " << p << ": " << std::strerror(errno);
      continue;
    }
    file_state f{st.st_mode, st.st_ino, st.st_nlink, static_cast<std::uint64_t>(st.st_size),
                 nanoseconds(st.st_mtim), nanoseconds(st.st_ctim), 0, {}};
    // Reading may change a file's access time, which file_state leaves out, so one snapshot does
    // not disturb the next.
    if (S_ISREG(st.st_mode)) f.checksum = fnv1a(read_file(p));
    if (S_ISLNK(st.st_mode)) f.link_target = std::filesystem::read_symlink(p, ec).string();
    // lexically: relative() would follow a link and file it under its target.
    files[p.lexically_relative(dir.path()).string()] = f;
  }
  if (ec) ADD_FAILURE() << "cannot list " << dir.path() << ": " << ec.message();
  return files;
}

void lay_out_work_directory(const scratch_dir& dir) {
  put_worked_example(dir);
  put_old_drawing(dir, "part.cdl");
  // A hard link needs its target to exist, so part.nc is written first. A failed ASSERT leaves
  // only this function; the caller goes on.
  ASSERT_EQ(link((dir / "part.nc").c_str(), (dir / "hard.cdl").c_str()), 0);
  ASSERT_EQ(symlink("part.nc", (dir / "soft.cdl").c_str()), 0);
  ASSERT_EQ(symlink(".", (dir / "here").c_str()), 0);
  ASSERT_EQ(symlink("gone.cdl", (dir / "dangling.cdl").c_str()), 0);
  std::filesystem::create_directory(dir / "sub");
}
