// Mounting a FAT image with fusefat.
#include "fat_image.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>

#include "work_files.h"

// Builds a FAT image beside the mount point and mounts it, for as long as the object lives. The
// constructor stops at the first requirement that fails and leaves the reason in why_not_, so
// callers must ask mounted() first. The destructor detaches the mount, then deletes the image.
fat_file_system::fat_file_system(const std::filesystem::path& where) : where_(where) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    why_not_ = "no /dev/fuse on this machine";
    return;
  }
  if (std::system("command -v fusefat >/dev/null && command -v mkfs.vfat >/dev/null") != 0) {
    why_not_ = "fusefat or mkfs.vfat missing (packages fusefat, dosfstools)";
    return;
  }
  if (const std::string why = own_mount_namespace(); !why.empty()) {
    why_not_ = why;
    return;
  }
  image_ = where_.string() + ".img";
  std::filesystem::create_directory(where_);
  const std::string make = "truncate -s 16M '" + image_ + "' && mkfs.vfat '" + image_ +
                           "' >/dev/null 2>&1 && fusefat -o rw+ '" + image_ + "' '" + where_.string() +
                           "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) {
    why_not_ = "cannot mount a FAT image with fusefat";
    return;
  }
  mounted_ = true;
}

fat_file_system::~fat_file_system() {
  if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  // image_ is set before the commands run, so an image left by a failed mount is deleted too.
  if (!image_.empty()) std::filesystem::remove(image_);
}
