// What a replaced file keeps, on a POSIX system.
#include "os/posix/file_attributes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>
#ifdef NC2CDL_HAVE_XATTR
#include <sys/xattr.h>
#endif
#ifdef NC2CDL_HAVE_FS_IOC_GETFLAGS
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

namespace os::posix {
namespace {

#ifdef NC2CDL_HAVE_XATTR
// The names of a file's extended attributes, ACLs among them; false when
// they cannot be read.
bool attribute_names(int fd, std::vector<std::string>& names) {
  names.clear();
  for (int attempt = 0; attempt < 5; ++attempt) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;  // none on this file system
    std::vector<char> list(static_cast<std::size_t>(size) + 1);
    const ssize_t got = ::flistxattr(fd, list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return false;
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
      const std::string one(list.data() + at);
      names.push_back(one);
      at += one.size() + 1;
    }
    return true;
  }
  return false;
}

bool attribute_value(int fd, const std::string& key, std::string& value) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const ssize_t size = ::fgetxattr(fd, key.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = ::fgetxattr(fd, key.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return false;
    value.resize(static_cast<std::size_t>(got));
    return true;
  }
  return false;
}

// Gives the file every extended attribute of the old one, takes away any
// it has of its own (an ACL inherited from the folder).
bool give_extended_attributes(int old_fd, int fd) {
  std::vector<std::string> wanted, had;
  if (!attribute_names(old_fd, wanted) || !attribute_names(fd, had)) return false;
  std::string value;
  for (const std::string& key : had) {
    if (std::find(wanted.begin(), wanted.end(), key) == wanted.end() && ::fremovexattr(fd, key.c_str()) != 0) return false;
  }
  for (const std::string& key : wanted) {
    if (!attribute_value(old_fd, key, value)) return false;
    if (::fsetxattr(fd, key.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  return true;
}

// Whether both hold the same extended attributes.
bool same_extended_attributes(int old_fd, int fd) {
  std::vector<std::string> wanted, had;
  if (!attribute_names(old_fd, wanted) || !attribute_names(fd, had) || had.size() != wanted.size()) return false;
  std::string value, now;
  for (const std::string& key : wanted) {
    if (!attribute_value(old_fd, key, value) || !attribute_value(fd, key, now) || now != value) return false;
  }
  return true;
}
#endif

#ifdef NC2CDL_HAVE_FS_IOC_GETFLAGS
// The inode flags that a file's owner sets (chattr s u c S d A j t C) and
// that say nothing of where its bytes are.
constexpr unsigned carried_flags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL | FS_NOATIME_FL |
                                   FS_JOURNAL_DATA_FL | FS_NOTAIL_FL | FS_NOCOW_FL;

// The flags of a file; 0 where the file system keeps none.
bool flags_of(int fd, unsigned& flags) {
  int got = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &got) != 0) {
    flags = 0;
    return errno == ENOTTY || errno == ENOTSUP || errno == EINVAL || errno == ENOSYS;
  }
  flags = static_cast<unsigned>(got);
  return true;
}

bool give_flags(int old_fd, int fd) {
  unsigned wanted = 0, had = 0;
  if (!flags_of(old_fd, wanted) || !flags_of(fd, had)) return false;
  if ((wanted & carried_flags) == (had & carried_flags)) return true;
  int set = static_cast<int>((had & ~carried_flags) | (wanted & carried_flags));
  return ::ioctl(fd, FS_IOC_SETFLAGS, &set) == 0;
}

bool same_flags(int old_fd, int fd) {
  unsigned wanted = 0, had = 0;
  return flags_of(old_fd, wanted) && flags_of(fd, had) && (wanted & carried_flags) == (had & carried_flags);
}
#endif

// Whether the new file has all that the old one has of what a move keeps.
bool has_all_of(int old_fd, int fd) {
  struct stat old, st;
  if (::fstat(old_fd, &old) != 0 || ::fstat(fd, &st) != 0) return false;
  if (st.st_uid != old.st_uid || st.st_gid != old.st_gid || (st.st_mode & 07777) != (old.st_mode & 07777)) return false;
#ifdef NC2CDL_HAVE_XATTR
  if (!same_extended_attributes(old_fd, fd)) return false;
#endif
#ifdef NC2CDL_HAVE_FS_IOC_GETFLAGS
  if (!same_flags(old_fd, fd)) return false;
#endif
  return true;
}

}  // namespace

bool give_all_of(int old_fd, int fd) {
  struct stat old, st;
  bool ok = ::fstat(old_fd, &old) == 0 && S_ISREG(old.st_mode) && ::fstat(fd, &st) == 0;
  // Owner and group first: a change of them clears the set-ID bits.
  if (ok && (st.st_uid != old.st_uid || st.st_gid != old.st_gid)) ok = ::fchown(fd, old.st_uid, old.st_gid) == 0;
#ifdef NC2CDL_HAVE_XATTR
  ok = ok && give_extended_attributes(old_fd, fd);
#else
  // Nothing here can see an ACL or another attribute of the file: only a
  // write in place is sure to keep them.
  ok = false;
#endif
#ifdef NC2CDL_HAVE_FS_IOC_GETFLAGS
  ok = ok && give_flags(old_fd, fd);
#endif
  // The mode last: an ACL that was set gave the group bits its mask. Each
  // is set only where it differs, as a file system that keeps none (FAT)
  // shows the same for every file and refuses to set it.
  ok = ok && ::fstat(fd, &st) == 0 && ((st.st_mode & 07777) == (old.st_mode & 07777) || ::fchmod(fd, old.st_mode & 07777) == 0);
  return ok && has_all_of(old_fd, fd);
}

bool capability_of(int fd, std::string& value) {
#ifdef NC2CDL_HAVE_XATTR
  return attribute_value(fd, "security.capability", value);
#else
  (void)fd;
  (void)value;
  return false;
#endif
}

void give_capability(int fd, const std::string& value) {
#ifdef NC2CDL_HAVE_XATTR
  std::string now;
  if (!attribute_value(fd, "security.capability", now))
    (void)::fsetxattr(fd, "security.capability", value.data(), value.size(), 0);
#else
  (void)fd;
  (void)value;
#endif
}

bool refuses_writes(int fd) {
#ifdef NC2CDL_HAVE_FS_IOC_GETFLAGS
  int flags = 0;
  return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
#else
  (void)fd;
  return false;
#endif
}

}  // namespace os::posix
