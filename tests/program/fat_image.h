// A FAT image mounted with fusefat, for the tests of a drawing on a file
// system that keeps no mode, no owner, no links and no file without a name.
#pragma once

#include <filesystem>
#include <string>

class fat_file_system {
 public:
  // Mounted at `where`, in this test process's own mount namespace; the
  // image lies beside it.
  explicit fat_file_system(const std::filesystem::path& where);
  ~fat_file_system();
  fat_file_system(const fat_file_system&) = delete;
  fat_file_system& operator=(const fat_file_system&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::filesystem::path where_;
  std::string image_;
  bool mounted_ = false;
  std::string why_not_;
};

