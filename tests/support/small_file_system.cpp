// A small file system of a test's own, in a mount namespace of its own.
#include "small_file_system.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

std::string own_mount_namespace() {
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("no mount namespace: ") + std::strerror(errno);
  return {};
}

small_file_system::small_file_system(const std::filesystem::path& where, std::string_view size,
                                     file_system_kind kind)
    : where_(where) {
  std::filesystem::create_directory(where_);
  why_not_ = kind == file_system_kind::tmpfs ? mount_tmpfs(size) : mount_fat(size);
  mounted_ = why_not_.empty();
}

std::string small_file_system::mount_tmpfs(std::string_view size) {
  if (std::string why = own_mount_namespace(); !why.empty()) return why;
  const std::string options = "size=" + std::string(size) + ",mode=0755";
  if (mount("nc2cdl-test", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  return {};
}

std::string small_file_system::mount_fat(std::string_view size) {
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse on this machine";
  if (std::system("command -v fusefat >/dev/null && command -v mkfs.vfat >/dev/null") != 0)
    return "fusefat or mkfs.vfat missing (packages fusefat, dosfstools)";
  if (std::string why = own_mount_namespace(); !why.empty()) return why;
  image_ = where_.string() + ".img";
  const std::string make = "truncate -s " + std::string(size) + " '" + image_ + "' && mkfs.vfat '" + image_ +
                           "' >/dev/null 2>&1 && fusefat -o rw+ '" + image_ + "' '" + where_.string() +
                           "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) return "cannot mount a FAT image with fusefat";
  return {};
}

small_file_system::~small_file_system() {
  if (mounted_) umount2(where_.c_str(), MNT_DETACH);
  if (!image_.empty()) std::filesystem::remove(image_);
}
