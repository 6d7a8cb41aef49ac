// The steps of an output file on a POSIX system: what stands under a name,
// looked at once and taken relative to its folder from then on; a
// temporary file (on Linux one without a name, so that nothing is left
// even when the program is killed); carrying a file's attributes; moving,
// opening for the copy and keeping. Linux calls only where configuring
// found them.
#include "os/output_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#ifdef NC2CDL_HAVE_XATTR
#include <sys/xattr.h>
#endif
#ifdef NC2CDL_HAVE_FS_IOC_GETFLAGS
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif
#ifdef NC2CDL_HAVE_OVERLAY_MAGIC
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include "os/posix/signal_cleanup.h"
#include "os/replacement.h"

namespace os {
namespace replacement {
namespace {

int fd_of(handle h) { return static_cast<int>(h.value); }
int fd_of(const file& f) { return fd_of(f.get()); }

#ifdef PATH_MAX
constexpr std::size_t longest_path = PATH_MAX - 1;
#else
constexpr std::size_t longest_path = 4095;
#endif

// A folder held for the names in it, not read: on Linux without even the
// right to list it.
#ifdef NC2CDL_HAVE_O_PATH
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The folder a name is in, and its own last part.
std::string folder_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : name.substr(0, slash);
}

std::string base_of(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The longest name a file in the folder may have.
std::size_t name_max_in(int folder) {
  errno = 0;
  const long n = ::fpathconf(folder, _PC_NAME_MAX);
  if (n > 0) return static_cast<std::size_t>(n);
  return errno == 0 ? static_cast<std::size_t>(-1) : NAME_MAX;
}

// The mode an ordinary new file gets: 0666 less the umask. Reading the
// umask sets it, so it is put back at once.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool same_file(const struct stat& a, const file_identity& b) {
  return static_cast<std::uint64_t>(a.st_dev) == b.volume && static_cast<std::uint64_t>(a.st_ino) == b.index;
}

file_identity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Where a link leads, as its text; false when it cannot be read.
bool link_text_of(int folder, const std::string& base, std::string& text) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlinkat(folder, base.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      text.assign(buffer.data(), static_cast<std::size_t>(n));
      return true;
    }
    if (buffer.size() > longest_path + 1) {
      errno = ENAMETOOLONG;
      return false;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Six letters that differ from one try to the next and between processes.
std::string random_letters() {
  static unsigned long long seed = 0;
  if (seed == 0) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    seed = static_cast<unsigned long long>(now.tv_nsec) * 0x9E3779B97F4A7C15ull ^ static_cast<unsigned long long>(::getpid());
  }
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string text;
  for (int i = 0; i < 6; ++i) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    text.push_back(letters[(seed >> 33) % (sizeof letters - 1)]);
  }
  return text;
}

// A name for a temporary file in the folder: the base and "." and six
// letters, the base cut so that the name fits the folder's longest name
// and the path (from where the folder was named) the longest path. Empty
// when not even the six letters fit.
std::string temporary_base(int folder, const std::string& folder_name, const std::string& base) {
  constexpr std::size_t suffix = 7;  // ".XXXXXX"
  const std::size_t front = folder_name == "/" ? 1 : folder_name.size() + 1;
  const std::size_t name_max = name_max_in(folder);
  if (front + suffix > longest_path || name_max < suffix) return {};
  const std::size_t room = std::min(name_max - suffix, longest_path - front - suffix);
  return base.substr(0, std::min(room, base.size())) + "." + random_letters();
}

// The path of a file in the folder, as the folder was named: a name
// given without a folder gets none.
std::string path_in(const std::string& folder_name, const std::string& base) {
  if (folder_name == ".") return base;
  return folder_name == "/" ? "/" + base : folder_name + "/" + base;
}

// A file without a name in the folder, where the system makes one.
int unnamed_file_in(int folder, mode_t mode) {
#ifdef NC2CDL_HAVE_O_TMPFILE
  return ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
#else
  (void)folder;
  (void)mode;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// A new file under a free name in the folder, registered for removal by
// a signal as it is made; `made` gets its path.
int named_file_in(int folder, const std::string& folder_name, const std::string& base, mode_t mode, std::string& made) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporary_base(folder, folder_name, base);
    if (name.empty()) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const std::string path = path_in(folder_name, name);
    signals_held held;
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (fd >= 0) {
      remove_on_signal(folder, name);
      made = path;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// The system's temporary folder.
std::string temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder == '/' ? folder : "/tmp";
}

int temporary_in(int folder, const std::string& folder_name, const std::string& base, mode_t mode, temporary& t) {
  int fd = unnamed_file_in(folder, mode);
  if (fd >= 0) return fd;
  return named_file_in(folder, folder_name, base, mode, t.name);
}

int temporary_elsewhere(mode_t mode, temporary& t) {
  const std::string name = temporary_folder();
  const int folder = ::open(name.c_str(), folder_flags);
  if (folder < 0) return -1;
  const int fd = temporary_in(folder, name, "nc2cdl", mode, t);
  const int error = errno;
  ::close(folder);
  errno = error;
  return fd;
}

// Whether the temporary folder is on another file system than `folder`.
bool elsewhere_is_another_disk(int folder) {
  struct stat here, there;
  return ::fstat(folder, &here) == 0 && ::stat(temporary_folder().c_str(), &there) == 0 && here.st_dev != there.st_dev;
}

#ifdef NC2CDL_HAVE_O_TMPFILE
// The path by which the system opens a file that a descriptor holds.
std::string path_of_descriptor(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
#endif

// Links a file without a name in under `base` in the folder; false with
// EEXIST when something stands there. Through /proc, or, where that is
// missing, by the descriptor itself (which takes a privilege).
bool link_unnamed(int fd, int folder, const std::string& base) {
#ifdef NC2CDL_HAVE_O_TMPFILE
  if (::linkat(AT_FDCWD, path_of_descriptor(fd).c_str(), folder, base.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST && ::linkat(fd, "", folder, base.c_str(), AT_EMPTY_PATH) == 0) return true;
#else
  (void)fd;
  (void)folder;
  (void)base;
  errno = EOPNOTSUPP;
#endif
  return false;
}

// Links the unnamed file in under a free temporary name in the folder,
// registered for removal by a signal; its base, or empty.
std::string link_under_temporary_name(int fd, int folder, const std::string& folder_name, const std::string& base) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = temporary_base(folder, folder_name, base);
    if (candidate.empty()) return {};
    signals_held held;
    if (link_unnamed(fd, folder, candidate)) {
      remove_on_signal(folder, candidate);
      return candidate;
    }
    if (errno != EEXIST) return {};
  }
  return {};
}

// The old file itself, opened to read what it has, without following a
// link the name did not have.
int open_seen_for_reading(const place& p) {
  const int fd = ::openat(fd_of(p.folder), p.base.c_str(),
                          O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (p.link ? 0 : O_NOFOLLOW));
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !same_file(st, p.identity)) {
    ::close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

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

// Flushes what the system keeps of a file. Only "this cannot be flushed"
// (EINVAL: a pipe, a terminal, a file system that keeps nothing to flush)
// counts as done; every other error, EROFS after a disk error among them,
// is a failure.
bool flush_descriptor(int fd) {
  int rc;
  while ((rc = ::fsync(fd)) != 0 && errno == EINTR) {
  }
  return rc == 0 || errno == EINVAL;
}

// Flushes a folder's names, the folder held by `folder` (which may be
// held without the right to read it, so it is opened for that).
bool flush_folder_of(int folder) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = flush_descriptor(fd);
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

// Copies the complete file held by `fd` into a new file under a free
// temporary name beside the old one, flushed with its folder; its path, or
// empty. Made with the rights of the temporary (none for others).
std::string copy_under_temporary_name(int fd, const place& p) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return {};
  const std::string folder_name = folder_of(p.name);
  std::string path;
  const int to = named_file_in(fd_of(p.folder), folder_name, p.base, st.st_mode & 0600, path);
  if (to < 0) return {};
  constexpr std::size_t piece = 1 << 18;
  std::vector<char> buffer(piece);
  bool ok = true;
  for (off_t at = 0; ok;) {
    const ssize_t got = ::pread(fd, buffer.data(), piece, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0 && at == st.st_size;
      break;
    }
    ok = write_all(handle{to}, buffer.data(), static_cast<std::size_t>(got));
    at += got;
  }
  ok = ok && flush_descriptor(to);
  ok = ::close(to) == 0 && ok;
  ok = ok && flush_folder_of(fd_of(p.folder));
  const int error = errno;
  forget_temporary();
  if (!ok) {
    ::unlinkat(fd_of(p.folder), base_of(path).c_str(), 0);
    errno = error;
    return {};
  }
  return path;
}

// Whether the file just opened for writing is the one looked at, copied
// up: an overlay file system gives a file of its lower layer a new inode
// (and drops its other links) at its first open for writing. The name led
// to the file looked at just before the open, and leads to the new inode
// now.
bool copied_up(const place& p, const struct stat& opened) {
#ifdef NC2CDL_HAVE_OVERLAY_MAGIC
  struct statfs fs;
  if (::fstatfs(fd_of(p.folder), &fs) != 0 || fs.f_type != OVERLAYFS_SUPER_MAGIC) return false;
  struct stat now;
  return ::fstatat(fd_of(p.folder), p.base.c_str(), &now, p.link ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == opened.st_dev && now.st_ino == opened.st_ino &&
         static_cast<std::uint64_t>(opened.st_dev) == p.identity.volume;
#else
  (void)p;
  (void)opened;
  return false;
#endif
}

// Flushes the names of the folder given by its name.
bool flush_folder_named(const std::string& name) {
  const int folder = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  const bool ok = flush_descriptor(folder);
  const int error = errno;
  ::close(folder);
  errno = error;
  return ok;
}

// Opens a name in the folder for writing without waiting: a pipe with no
// reader, a lease or a device that would hold the open up is refused
// instead. Writes to the file then wait as usual.
int open_for_writing_now(int folder, const std::string& base, int flags, mode_t mode = 0) {
  const int fd = ::openat(folder, base.c_str(), flags | O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// Whether this user may write the regular file under the name in place,
// asked without opening it for writing: on an overlay file system such an
// open would copy the file up before the operator has answered. The
// system judges the rights (ACLs and a read-only mount included); the
// inode flags that refuse writes to a file this user may otherwise write
// (immutable, append only) are read through a plain open for reading.
bool may_write_in_place(int folder, const place& p) {
  if (::faccessat(folder, p.base.c_str(), W_OK, AT_EACCESS) != 0) return false;
  const int fd = open_seen_for_reading(p);
  if (fd < 0) return errno == EACCES;  // a file this user may write but not read
#ifdef NC2CDL_HAVE_FS_IOC_GETFLAGS
  int flags = 0;
  const bool refused = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
  ::close(fd);
  if (refused) {
    errno = EPERM;
    return false;
  }
#else
  ::close(fd);
#endif
  return true;
}

}  // namespace

void look(const std::string& name, place& p) {
  p = place{};
  p.name = name;
  p.seen = target::refused;
  auto refuse = [&](int error) {
    p.error = error;
    p.seen = target::refused;
  };
  if (name.empty() || name.find('\0') != std::string::npos) return refuse(ENOENT);
  if (name.size() > longest_path) return refuse(ENAMETOOLONG);
  if (name.back() == '/') {
    // A folder under the name is asked about all the same, and refused.
    struct stat st;
    p.there = ::lstat(name.c_str(), &st) == 0;
    return refuse(EISDIR);
  }
  const std::string folder_name = folder_of(name);
  p.base = base_of(name);
  const int folder = ::open(folder_name.c_str(), folder_flags);
  if (folder < 0) return refuse(errno);
  p.folder = file{handle{folder}};
  struct stat st;
  if (::fstatat(folder, p.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return refuse(errno);
    // The system may take a path whose last part it could never make.
    if (p.base.size() > name_max_in(folder)) return refuse(ENAMETOOLONG);
    p.seen = target::absent;
    return;
  }
  p.there = true;
  if (S_ISDIR(st.st_mode)) return refuse(EISDIR);
  p.link = S_ISLNK(st.st_mode);
  if (p.link) {
    if (!link_text_of(folder, p.base, p.link_text)) return refuse(errno);
    if (::fstatat(folder, p.base.c_str(), &st, 0) != 0) {
      if (errno != ENOENT) return refuse(errno);
      p.seen = target::link_to_nowhere;
      return;
    }
    if (S_ISDIR(st.st_mode)) return refuse(EISDIR);
  }
  p.identity = identity_of(st);
  if (!S_ISREG(st.st_mode)) {
    p.fifo = S_ISFIFO(st.st_mode);
    p.seen = target::device;
    return;
  }
  if (!may_write_in_place(folder, p)) return refuse(errno);
  p.seen = !p.link && st.st_nlink == 1 ? target::own_file : target::kept_file;
}

bool still_as_seen(const place& p) {
  const int folder = fd_of(p.folder);
  struct stat st;
  const bool there = ::fstatat(folder, p.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!there && errno != ENOENT) return false;
  bool same = false;
  switch (p.seen) {
    case target::absent:
      same = !there;
      break;
    case target::link_to_nowhere: {
      std::string text;
      same = there && S_ISLNK(st.st_mode) && link_text_of(folder, p.base, text) && text == p.link_text &&
             ::fstatat(folder, p.base.c_str(), &st, 0) != 0 && errno == ENOENT;
      break;
    }
    case target::own_file:
    case target::kept_file:
    case target::device:
      if (there && p.link) {
        std::string text;
        same = S_ISLNK(st.st_mode) && link_text_of(folder, p.base, text) && text == p.link_text &&
               ::fstatat(folder, p.base.c_str(), &st, 0) == 0 && same_file(st, p.identity);
      } else {
        same = there && !S_ISLNK(st.st_mode) && same_file(st, p.identity);
      }
      break;
    case target::refused:
      break;
  }
  if (!same) errno = ESTALE;
  return same;
}

file open_directly(const place& p) {
  const int folder = fd_of(p.folder);
  const int follow = p.link ? 0 : O_NOFOLLOW;
  int fd = open_for_writing_now(folder, p.base, follow);
  // A pipe that was named as the drawing waits for its reader, as writing
  // to a pipe does: that is what the operator asked for.
  if (fd < 0 && errno == ENXIO && p.fifo) fd = ::openat(folder, p.base.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | follow);
  if (fd < 0) return {};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !same_file(st, p.identity)) {
    ::close(fd);
    errno = ESTALE;
    return {};
  }
  return file{handle{fd}};
}

file make_temporary(const place& p, temporary_wish wish, temporary& t) {
  // Made with no rights for others: a replaced file's own are given to it
  // once it is known whose it is.
  const mode_t mode = wish.new_file ? 0666 : 0600;
  const std::string folder_name = folder_of(p.name);
  int fd = -1;
  if (wish.elsewhere_first && elsewhere_is_another_disk(fd_of(p.folder))) fd = temporary_elsewhere(mode, t);
  if (fd < 0) {
    fd = temporary_in(fd_of(p.folder), folder_name, p.base, mode, t);
    t.beside = fd >= 0;
  }
  if (fd < 0 && (wish.elsewhere || errno == ENAMETOOLONG)) fd = temporary_elsewhere(mode, t);
  if (fd < 0) return {};
  // A file made with a name has the mode that name's folder gives; one
  // that becomes a new file gets that of any new file, where the file
  // system keeps modes at all (FAT keeps none, and refuses the call).
  if (wish.new_file && !t.name.empty()) (void)::fchmod(fd, new_file_mode());
  return file{handle{fd}};
}

bool carry_attributes(const place& p, handle out) {
  const int fd = fd_of(out);
  const int old_fd = open_seen_for_reading(p);
  if (old_fd < 0) return false;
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
  ok = ok && has_all_of(old_fd, fd);
  ::close(old_fd);
  return ok;
}

file keep_open(handle out) {
  const int fd = ::fcntl(fd_of(out), F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? file{} : file{handle{fd}};
}

bool flush_file(handle h) { return flush_descriptor(fd_of(h)); }

bool flush_folder(const place& p) { return flush_folder_of(fd_of(p.folder)); }

move_outcome move_to_free_name(const place& p, const temporary& t, handle kept) {
  const int folder = fd_of(p.folder);
  if (t.name.empty()) {
    if (link_unnamed(fd_of(kept), folder, p.base)) return move_outcome::moved;
    return errno == EEXIST ? move_outcome::name_taken : move_outcome::not_moved;
  }
  // A link fails if anything stands under the name; a file system
  // without links gets a rename that refuses to replace, where there is one.
  const std::string from = base_of(t.name);
  if (::linkat(folder, from.c_str(), folder, p.base.c_str(), 0) == 0) {
    forget_temporary();
    ::unlinkat(folder, from.c_str(), 0);
    return move_outcome::moved;
  }
  if (errno == EEXIST) return move_outcome::name_taken;
#ifdef NC2CDL_HAVE_RENAMEAT2
  if (::renameat2(folder, from.c_str(), folder, p.base.c_str(), RENAME_NOREPLACE) == 0) {
    forget_temporary();
    return move_outcome::moved;
  }
  if (errno == EEXIST) return move_outcome::name_taken;
#endif
  return move_outcome::not_moved;
}

move_outcome move_over(const place& p, temporary& t, file& kept) {
  const int folder = fd_of(p.folder);
  const std::string folder_name = folder_of(p.name);
  std::string from = base_of(t.name);
  if (t.name.empty()) {
    // A file without a name is given one beside the old file for the
    // move, for as short a time as the move takes.
    from = link_under_temporary_name(fd_of(kept.get()), folder, folder_name, p.base);
    if (from.empty()) return move_outcome::not_moved;
  }
  auto drop_link = [&] {
    if (t.name.empty()) {
      forget_temporary();
      ::unlinkat(folder, from.c_str(), 0);
    }
  };
  // Its name in the folder is on the disk too before it takes the old one;
  // a new name need not wait.
  if (p.seen != target::absent && !flush_folder(p)) {
    const int error = errno;
    drop_link();
    errno = error;
    return move_outcome::not_moved_unflushed;
  }
  if (p.seen != target::absent && !still_as_seen(p)) {
    const int error = errno;
    drop_link();
    errno = error;
    return move_outcome::not_as_seen;
  }
  if (::renameat(folder, from.c_str(), folder, p.base.c_str()) == 0) {
    forget_temporary();
    if (p.seen != target::absent && !flush_folder(p)) return move_outcome::moved_unflushed;
    return move_outcome::moved;
  }
  // Refused: the file keeps the name it was given, as a file linked in
  // once cannot be linked in again once that name goes.
  if (t.name.empty()) {
    t.name = path_in(folder_name, from);
    t.beside = true;
  }
  return move_outcome::not_moved;
}

copy_open open_for_copy(const place& p, copy_target to, file& out) {
  const int folder = fd_of(p.folder);
  int fd = -1;
  switch (to) {
    case copy_target::existing:
      if (!still_as_seen(p)) return copy_open::not_as_seen;
      fd = open_for_writing_now(folder, p.base, p.link ? 0 : O_NOFOLLOW);
      break;
    case copy_target::created:
      if (p.seen == target::link_to_nowhere) {
        // Made where the link leads, as writing through it makes it, if it
        // still leads where it did and nothing has been made there since.
        if (!still_as_seen(p)) return copy_open::not_as_seen;
        fd = open_for_writing_now(folder, p.base, O_CREAT, 0666);
      } else {
        fd = open_for_writing_now(folder, p.base, O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST) return copy_open::not_as_seen;
      }
      break;
    case copy_target::new_name:
      fd = open_for_writing_now(folder, p.base, O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno == EEXIST) return copy_open::name_taken;
      break;
  }
  if (fd < 0) {
    // A name that leads elsewhere now (a link or a pipe put in its place)
    // is no file that was looked at.
    const int error = errno;
    const bool elsewhere = to == copy_target::existing && (error == ELOOP || !still_as_seen(p));
    errno = elsewhere ? ESTALE : error;
    return elsewhere ? copy_open::not_as_seen : copy_open::not_opened;
  }
  out = file{handle{fd}};
  struct stat st;
  if (::fstat(fd, &st) != 0) return copy_open::not_opened;
  // In place only into the file that was looked at; through a link to
  // nowhere only into a file just made, which nothing else has written.
  const bool right = S_ISREG(st.st_mode) && (to == copy_target::existing ? same_file(st, p.identity) || copied_up(p, st)
                                                                          : st.st_size == 0 && st.st_nlink == 1);
  if (!right) {
    out.close();
    errno = ESTALE;
    return copy_open::not_as_seen;
  }
  return copy_open::opened;
}

file_before note_file(handle h) {
  file_before p;
  struct stat st;
  if (::fstat(fd_of(h), &st) != 0) return p;
  p.noted = true;
  p.mode = st.st_mode & 07777;
  p.size = static_cast<std::uint64_t>(st.st_size);
  p.times[0] = st.st_atim.tv_sec;
  p.times[1] = st.st_atim.tv_nsec;
  p.times[2] = st.st_mtim.tv_sec;
  p.times[3] = st.st_mtim.tv_nsec;
#ifdef NC2CDL_HAVE_XATTR
  p.has_capability = attribute_value(fd_of(h), "security.capability", p.capability);
#endif
  return p;
}

void give_back_privileges(handle h, const file_before& before) {
  if (!before.noted) return;
  struct stat st;
  if (::fstat(fd_of(h), &st) == 0 && (st.st_mode & 07777) != before.mode) (void)::fchmod(fd_of(h), before.mode);
#ifdef NC2CDL_HAVE_XATTR
  std::string now;
  if (before.has_capability && !attribute_value(fd_of(h), "security.capability", now))
    (void)::fsetxattr(fd_of(h), "security.capability", before.capability.data(), before.capability.size(), 0);
#endif
}

void leave_as_it_was(handle h, const file_before& before) {
  if (!before.noted) return;
  int rc;
  while ((rc = ::ftruncate(fd_of(h), static_cast<off_t>(before.size))) != 0 && errno == EINTR) {
  }
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(before.times[0]);
  times[0].tv_nsec = static_cast<long>(before.times[1]);
  times[1].tv_sec = static_cast<time_t>(before.times[2]);
  times[1].tv_nsec = static_cast<long>(before.times[3]);
  (void)::futimens(fd_of(h), times);
}

// The ending signals wait on this thread, which alone runs at the commit:
// one copy at a time, held in room of its own, as nothing may be allocated.
namespace {
alignas(signals_held) unsigned char copy_hold[sizeof(signals_held)];
bool copy_held = false;
}  // namespace
copy_guard::copy_guard() {
  if (copy_held) return;
  new (copy_hold) signals_held;
  copy_held = true;
}
copy_guard::~copy_guard() {
  if (!copy_held) return;
  copy_held = false;
  std::launder(reinterpret_cast<signals_held*>(copy_hold))->~signals_held();
}

void remove_new_name(const place& p) { ::unlinkat(fd_of(p.folder), p.base.c_str(), 0); }

std::string keep_temporary(const place& p, const temporary& t, handle kept) {
  const int fd = fd_of(kept);
  // No wider to read than the old file: its owner where the system lets
  // this user give it (root), and no right the old file does not grant.
  struct stat old, st;
  const int old_fd = p.seen == target::kept_file || p.seen == target::own_file ? open_seen_for_reading(p) : -1;
  if (old_fd >= 0) {
    if (::fstat(old_fd, &old) == 0 && ::fstat(fd, &st) == 0) {
      if (st.st_uid != old.st_uid || st.st_gid != old.st_gid) (void)::fchown(fd, old.st_uid, old.st_gid);
      // A file system without modes (FAT) refuses the call: its files
      // have the mount's.
      if (::fstat(fd, &st) == 0 && (st.st_mode & 07777 & ~(old.st_mode & 0666)) != 0)
        (void)::fchmod(fd, st.st_mode & old.st_mode & 0666);
    }
    ::close(old_fd);
  }
  const std::string folder_name = folder_of(p.name);
  if (!t.name.empty()) {
    // A temporary that has a name keeps it; its folder is flushed.
    const bool ok = t.beside ? flush_folder(p) : flush_folder_named(folder_of(t.name));
    if (!ok) return {};
    forget_temporary();
    return t.name;
  }
  // Linked in beside the old file, or, from another file system, in the
  // temporary folder.
  std::string base = link_under_temporary_name(fd, fd_of(p.folder), folder_name, p.base);
  if (!base.empty()) {
    if (!flush_folder(p)) {
      const int error = errno;
      ::unlinkat(fd_of(p.folder), base.c_str(), 0);
      forget_temporary();
      errno = error;
      return {};
    }
    forget_temporary();
    return path_in(folder_name, base);
  }
  const std::string elsewhere = temporary_folder();
  const int folder = ::open(elsewhere.c_str(), folder_flags);
  if (folder >= 0) {
    base = link_under_temporary_name(fd, folder, elsewhere, "nc2cdl");
    if (!base.empty() && !flush_folder_of(folder)) {
      ::unlinkat(folder, base.c_str(), 0);
      base.clear();
    }
    forget_temporary();
    ::close(folder);
    if (!base.empty()) return path_in(elsewhere, base);
  }
  // A system that links no file without a name (no /proc, no privilege to
  // link by the descriptor): a copy of it under a name beside the old file.
  return copy_under_temporary_name(fd, p);
}

bool drop_kept(const place& p, const temporary& t, const std::string& kept) {
  (void)t;
  const std::string folder_name = folder_of(kept);
  if (folder_name == folder_of(p.name)) {
    return ::unlinkat(fd_of(p.folder), base_of(kept).c_str(), 0) == 0 && flush_folder(p);
  }
  return ::unlink(kept.c_str()) == 0 && flush_folder_named(folder_name);
}

void remove_temporary(const place& p, const temporary& t) {
  if (t.name.empty()) return;
  // Removed from the folder it was made in, held since, wherever that
  // folder is now.
  if (remove_registered_temporary()) return;
  if (t.beside && p.folder.is_open()) ::unlinkat(fd_of(p.folder), base_of(t.name).c_str(), 0);
}

void set_name_taken_error() { errno = EEXIST; }
void set_not_as_seen_error() { errno = ESTALE; }

}  // namespace replacement

void end_program_now(int status) {
  clean_up_now();
  _exit(status);
}

}  // namespace os
