// A small file system of a test's own, in a mount namespace of its own.
#include "small_file_system.h"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// The exit status of the shell's own lookup gives the answer. The name goes into the command
// unquoted, so it must be a plain program name.
bool command_exists(const std::string& name) { return std::system(("command -v " + name + " >/dev/null").c_str()) == 0; }

}  // namespace

std::string own_mount_namespace() {
  // unshare copies the mount table, but the copies can still pass mounts on to their origin.
  // Making everything below "/" private stops that, so it must come before the first mount.
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("no mount namespace: ") + std::strerror(errno);
  return {};
}

small_file_system::small_file_system(const std::filesystem::path& where, std::string_view size,
                                     file_system_kind kind, std::string_view options)
    : where_(where), kind_(kind), options_(options) {
  switch (kind) {
    case file_system_kind::tmpfs:
      why_not_ = mount_tmpfs(size);
      break;
    case file_system_kind::fat:
      why_not_ = mount_fat(size);
      break;
    case file_system_kind::ext4:
    case file_system_kind::btrfs:
      why_not_ = make_disk_image(size);
      // Without a finished image there is nothing to attach, and the first reason is kept.
      if (why_not_.empty()) why_not_ = attach_and_mount();
      break;
  }
  mounted_ = why_not_.empty();
}

small_file_system::~small_file_system() {
  unmount();
  // The image backs the mount, so it goes only after unmount(). For a tmpfs image_ stays empty.
  if (!image_.empty()) std::filesystem::remove(image_);
}

std::string small_file_system::mount_tmpfs(std::string_view size) {
  std::filesystem::create_directory(where_);
  if (std::string why = own_mount_namespace(); !why.empty()) return why;
  // With size "1m" and options "nr_inodes=10" this gives "size=1m,mode=0755,nr_inodes=10".
  std::string options = "size=" + std::string(size) + ",mode=0755";
  if (!options_.empty()) options += "," + options_;
  if (mount("nc2cdl-test", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
  return {};
}

std::string small_file_system::mount_fat(std::string_view size) {
  // The checks come before any change, so a machine that lacks something keeps its namespace and
  // gets no directory or image.
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse on this machine";
  if (!command_exists("fusefat") || !command_exists("mkfs.vfat"))
    return "fusefat or mkfs.vfat missing (packages fusefat, dosfstools)";
  if (std::string why = own_mount_namespace(); !why.empty()) return why;
  std::filesystem::create_directory(where_);
  image_ = where_.string() + ".img";
  // Each step runs only if the one before it succeeded, so one status covers all three.
  const std::string make = "truncate -s " + std::string(size) + " '" + image_ + "' && mkfs.vfat '" + image_ +
                           "' >/dev/null 2>&1 && fusefat -o rw+ '" + image_ + "' '" + where_.string() +
                           "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) return "cannot mount a FAT image with fusefat";
  return {};
}

std::string small_file_system::make_disk_image(std::string_view size) {
  const bool btrfs = kind_ == file_system_kind::btrfs;
  const std::string make_fs = btrfs ? "mkfs.btrfs" : "mkfs.ext4";
  if (geteuid() != 0) return "needs root for a loop device";
  if (!command_exists(make_fs) || !command_exists("losetup")) return make_fs + " or losetup missing";
  if (std::string why = own_mount_namespace(); !why.empty()) return why;
  std::filesystem::create_directory(where_);
  image_ = where_.string() + ".img";
  // For ext4, -m 0 reserves no blocks for root, which would otherwise see a fuller disk than other
  // users. For btrfs, -M mixes data and metadata, which suits a small image.
  const std::string make = "truncate -s " + std::string(size) + " '" + image_ + "' && " + make_fs +
                           (btrfs ? " -q -f -M '" : " -q -F -m 0 '") + image_ + "' >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) return "cannot make a " + std::string(btrfs ? "btrfs" : "ext4") + " image";
  return {};
}

std::string small_file_system::attach_and_mount() {
  const std::string list = image_ + ".loop";
  // std::system returns only a status, so the device name that losetup prints comes back through a
  // file beside the image.
  if (std::system(("losetup --find --show '" + image_ + "' > '" + list + "' 2>/dev/null").c_str()) != 0)
    return "no free loop device";
  // Reading a word drops the line feed, and the stream is closed at the end of this statement,
  // before the file is removed.
  std::ifstream(list) >> loop_;
  std::filesystem::remove(list);
  const char* type = kind_ == file_system_kind::btrfs ? "btrfs" : "ext4";
  // If this fails, loop_ stays set, so that unmount() still detaches the device.
  if (mount(loop_.c_str(), where_.c_str(), type, 0, options_.c_str()) != 0) return "cannot mount the image";
  return {};
}

void small_file_system::unmount() {
  if (kind_ == file_system_kind::ext4 || kind_ == file_system_kind::btrfs) {
    // Unmounted at once, not detached, so that the loop device lets go.
    if (mounted_) umount2(where_.c_str(), 0);
    // A device that cannot be detached now is detached by the system
    // once its last user goes.
    if (!loop_.empty() && std::system(("losetup -d '" + loop_ + "' 2>/dev/null").c_str()) != 0) {
    }
    // With loop_ empty and mounted_ false, a second call does nothing, as when the destructor
    // follows a failed mend.
    loop_.clear();
  } else if (mounted_) {
    // A lazy detach works even while files are still open, and no loop device waits for it here.
    umount2(where_.c_str(), MNT_DETACH);
  }
  mounted_ = false;
}

// "/dev/loop3" gives "loop3"; with no device attached the name is empty.
std::string small_file_system::device_name() const { return std::filesystem::path(loop_).filename().string(); }

bool small_file_system::mend_and_mount_again() {
  unmount();
  // e2fsck's status is a sum of bits: 1 and 2 mean errors were mended, 4 and above that some
  // remain or the check failed. So 0 to 3 pass.
  if (std::system(("e2fsck -fy '" + image_ + "' >/dev/null 2>&1; test $? -lt 4").c_str()) != 0) return false;
  // losetup picks a free device afresh, so device_name() may differ afterwards.
  why_not_ = attach_and_mount();
  mounted_ = why_not_.empty();
  return mounted_;
}
