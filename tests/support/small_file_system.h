// A small file system of a test's own, mounted in a mount namespace of the
// test process's own, which the programs it starts share: a tmpfs of a
// given size, for the runs on a full disk, or a FAT image, for a file
// system that keeps no mode, no owner, no links and no file without a name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Puts this test process in a mount namespace of its own, so that what it
// mounts nobody else sees and it goes with the process in any case. Empty
// when done, else why not.
std::string own_mount_namespace();

enum class file_system_kind {
  tmpfs,  // in memory, mounted by the kernel
  fat,    // an image file beside the mount point, made by mkfs.vfat and mounted with fusefat
};

// A small file system of its own, mounted in that namespace at `where`,
// which is made for it; unmounted (and a FAT image removed) at the end.
class small_file_system {
 public:
  small_file_system(const std::filesystem::path& where, std::string_view size,
                    file_system_kind kind = file_system_kind::tmpfs);
  ~small_file_system();
  small_file_system(const small_file_system&) = delete;
  small_file_system& operator=(const small_file_system&) = delete;

  bool mounted() const { return mounted_; }
  // Why it is not mounted: the machine lacks what it takes. A test then
  // skips with this reason.
  const std::string& why_not() const { return why_not_; }

 private:
  // Returns why not, or empty when mounted.
  std::string mount_tmpfs(std::string_view size);
  std::string mount_fat(std::string_view size);

  std::filesystem::path where_;
  std::string image_;  // the FAT image's file, once made
  bool mounted_ = false;
  std::string why_not_;
};
