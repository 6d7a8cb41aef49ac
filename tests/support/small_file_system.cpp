// A small file system of a test's own, in a mount namespace of its own.
#include "small_file_system.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

// Moves the process into its own mount namespace, then mounts a size-limited tmpfs on a new
// directory; the first of these steps to fail leaves its reason in why_not_ and nothing mounted.
std::string own_mount_namespace() {
  // The new namespace copies shared propagation too, so without MS_PRIVATE later mounts could
  // spread back.
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("no mount namespace: ") + std::strerror(errno);
  return {};
}

small_file_system::small_file_system(const std::filesystem::path& where, std::string_view size) : where_(where) {
  std::filesystem::create_directory(where_);
  why_not_ = own_mount_namespace();
  if (!why_not_.empty()) return;
  const std::string options = "size=" + std::string(size) + ",mode=0755";
  if (mount("nc2cdl-test", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_not_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

small_file_system::~small_file_system() {
  // MNT_DETACH unmounts even while files there are still open.
  if (mounted_) umount2(where_.c_str(), MNT_DETACH);
}
