// What the file system under an open file keeps of the promises of
// POSIX, where the system tells which file system it is.
#include "os/file.h"

#if defined(__linux__)
#include <sys/vfs.h>
#endif

namespace os {

namespace {

int fd_of(handle h) { return static_cast<int>(h.value); }

}  // namespace

bool keeps_writes_past_end(handle h) {
#if defined(__linux__)
  constexpr long fuse_magic = 0x65735546;  // FUSE_SUPER_MAGIC of <linux/magic.h>
  struct statfs about;
  if (::fstatfs(fd_of(h), &about) != 0) return false;  // unknown: the writes go in order, which every file system keeps
  return static_cast<long>(about.f_type) != fuse_magic;
#else
  (void)h;
  return true;
#endif
}

}  // namespace os
