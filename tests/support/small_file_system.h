// A small file system of a test's own: a tmpfs of a given size, mounted in
// a mount namespace of the test process's own, which the programs it
// starts share; for the runs on a full disk.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Puts this test process in a mount namespace of its own, so that what it
// mounts nobody else sees and it goes with the process in any case. Empty
// when done, else why not.
std::string own_mount_namespace();

// A small file system of its own, mounted in that namespace.
class small_file_system {
 public:
  small_file_system(const std::filesystem::path& where, std::string_view size);
  ~small_file_system();
  small_file_system(const small_file_system&) = delete;
  small_file_system& operator=(const small_file_system&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }

 private:
  std::filesystem::path where_;
  bool mounted_ = false;
  std::string why_not_;
};
