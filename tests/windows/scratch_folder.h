// A folder of its own for each test of the Win32 layer, on the real disk,
// removed with what it holds.
#pragma once

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace windows_test {

namespace fs = std::filesystem;

// In C++20 u8string gives char8_t units, which std::string does not take directly, so they are
// copied one by one.
inline std::string utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

class scratch_folder {
 public:
  scratch_folder() {
    // The counter separates folders within one process, and the process id those of test programs
    // running at once.
    static int made = 0;
    path_ = fs::temp_directory_path() /
            ("nc2cdl-windows-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++made));
    fs::create_directories(path_);
  }
  ~scratch_folder() {
    // The overload with an error code does not throw, so a file that cannot be removed leaves the
    // folder behind without ending the test program.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, under the other's feet.
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;

  fs::path operator/(const fs::path& name) const { return path_ / name; }
  std::string name(const fs::path& name) const { return utf8(path_ / name); }

  void write(const fs::path& name, std::string_view bytes) const {
    std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // A file that cannot be opened reads as "", just like an empty one; names() tells them apart.
  std::string read(const fs::path& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_)) names.push_back(utf8(entry.path().filename()));
    // The order of a directory iterator is unspecified; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  fs::path path_;
};

}  // namespace windows_test
