// Which kind of file system an open file is on, where the system tells.
#include "os/file.h"

#if defined(__linux__)
#include <sys/vfs.h>
#endif

namespace os {

file_system_kind file_system_of(handle h) {
#if defined(__linux__)
  // The numbers of <linux/magic.h>.
  constexpr long tmpfs_magic = 0x01021994;
  constexpr long fuse_magic = 0x65735546;
  struct statfs about;
  if (::fstatfs(static_cast<int>(h.value), &about) != 0) return file_system_kind::disk;
  const auto kind = static_cast<long>(about.f_type);
  if (kind == tmpfs_magic) return file_system_kind::memory;
  if (kind == fuse_magic) return file_system_kind::user_space;
#else
  (void)h;
#endif
  return file_system_kind::disk;
}

}  // namespace os
