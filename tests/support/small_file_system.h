// A small file system of a test's own, mounted in a mount namespace of the
// test process's own, which the programs it starts share: a tmpfs of a
// given size for the runs on a full disk, a FAT image for a file system
// that keeps no mode, no owner, no links and no file without a name, or an
// ext4 or btrfs image on a loop device for the disks a machine really has.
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
  fat,    // an image made by mkfs.vfat, mounted with fusefat (needs /dev/fuse)
  ext4,   // an image made by mkfs.ext4 on a loop device (needs root)
  btrfs,  // an image made by mkfs.btrfs on a loop device (needs root)
};

// A small file system of its own, mounted in that namespace at `where`,
// which is made for it; an image lies beside it, `where` with ".img". At
// the end it is unmounted and its image removed. `options` are added to
// the kernel's mount options (not for FAT).
class small_file_system {
 public:
  small_file_system(const std::filesystem::path& where, std::string_view size,
                    file_system_kind kind = file_system_kind::tmpfs, std::string_view options = {});
  ~small_file_system();
  small_file_system(const small_file_system&) = delete;
  small_file_system& operator=(const small_file_system&) = delete;

  bool mounted() const { return mounted_; }
  // Why it is not mounted: the machine lacks what it takes. A test then
  // skips with this reason.
  const std::string& why_not() const { return why_not_; }

  // The loop device's own name ("loop3"), for ext4 and btrfs.
  std::string device_name() const;
  // ext4: unmounted, checked and mended by e2fsck, and mounted again, as
  // the disk is found after the machine restarts.
  bool mend_and_mount_again();

 private:
  // Each returns why not, or empty when mounted.
  std::string mount_tmpfs(std::string_view size);
  std::string mount_fat(std::string_view size);
  std::string make_disk_image(std::string_view size);
  std::string attach_and_mount();
  void unmount();

  std::filesystem::path where_;
  file_system_kind kind_;
  std::string options_;
  std::string image_;  // the image's file, once made
  std::string loop_;   // the loop device, while attached
  bool mounted_ = false;
  std::string why_not_;
};
