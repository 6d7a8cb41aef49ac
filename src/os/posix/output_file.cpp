// The steps of an output file on a POSIX system: what stands under a name,
// a temporary file (on Linux one without a name, so that nothing is left
// even when the program is killed), carrying a file's attributes, moving
// and copying. Linux calls only where configuring found them.
#include "os/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#ifdef NC2CDL_HAVE_XATTR
#include <sys/xattr.h>
#endif

#include "os/posix/signal_cleanup.h"
#include "os/replacement.h"

namespace os {
namespace replacement {
namespace {

int fd_of(handle h) { return static_cast<int>(h.value); }

#ifdef PATH_MAX
constexpr std::size_t longest_path = PATH_MAX - 1;
#else
constexpr std::size_t longest_path = 4095;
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
std::size_t name_max_in(const std::string& folder) {
  errno = 0;
  const long n = ::pathconf(folder.c_str(), _PC_NAME_MAX);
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

// Whether this user may write the file under the name in place: the open
// tells, links and permissions checked by the system, without changing it.
bool writable_in_place(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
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
// and the path the longest path. Empty when not even the six letters fit.
std::string temporary_name_in(const std::string& folder, const std::string& base) {
  constexpr std::size_t suffix = 7;  // ".XXXXXX"
  const std::string front = folder == "/" ? "/" : folder + "/";
  const std::size_t name_max = name_max_in(folder);
  if (front.size() + suffix > longest_path || name_max < suffix) return {};
  std::size_t room = std::min(name_max - suffix, longest_path - front.size() - suffix);
  return front + base.substr(0, std::min(room, base.size())) + "." + random_letters();
}

// A file without a name in the folder, where the system makes one.
int unnamed_file_in(const std::string& folder, mode_t mode) {
#ifdef NC2CDL_HAVE_O_TMPFILE
  return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
#else
  (void)folder;
  (void)mode;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// A new file under a free name in the folder, registered for removal by
// a signal as it is made.
int named_file_in(const std::string& folder, const std::string& base, mode_t mode, std::string& made) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporary_name_in(folder, base);
    if (name.empty()) {
      errno = ENAMETOOLONG;
      return -1;
    }
    signals_held held;
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (fd >= 0) {
      remove_on_signal(name);
      made = name;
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

// The temporary file's own mode, for a file that becomes a new one: what
// the umask leaves of 0666, as for any new file.
int temporary_in(const std::string& folder, const std::string& base, mode_t mode, temporary& t) {
  int fd = unnamed_file_in(folder, mode);
  if (fd >= 0) return fd;
  return named_file_in(folder, base, mode, t.name);
}

#ifdef NC2CDL_HAVE_O_TMPFILE
// The path by which the system opens a file that a descriptor holds.
std::string path_of_descriptor(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
#endif

// Links a file without a name in under `name`; false with EEXIST when
// something stands there. Through /proc, or, where that is missing, by
// the descriptor itself (which takes a privilege).
bool link_unnamed(int fd, const std::string& name) {
#ifdef NC2CDL_HAVE_O_TMPFILE
  if (::linkat(AT_FDCWD, path_of_descriptor(fd).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  if (errno != EEXIST && ::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
#else
  (void)fd;
  (void)name;
  errno = EOPNOTSUPP;
#endif
  return false;
}

#ifdef NC2CDL_HAVE_XATTR
// The names of a file's extended attributes, ACLs among them; false when
// they cannot be read.
bool attribute_names(const std::string* name, int fd, std::vector<std::string>& names) {
  names.clear();
  for (int attempt = 0; attempt < 5; ++attempt) {
    const ssize_t size = name != nullptr ? ::llistxattr(name->c_str(), nullptr, 0) : ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP;  // none on this file system
    std::vector<char> list(static_cast<std::size_t>(size) + 1);
    const ssize_t got =
        name != nullptr ? ::llistxattr(name->c_str(), list.data(), list.size()) : ::flistxattr(fd, list.data(), list.size());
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

bool attribute_value(const std::string* name, int fd, const std::string& key, std::string& value) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const ssize_t size =
        name != nullptr ? ::lgetxattr(name->c_str(), key.c_str(), nullptr, 0) : ::fgetxattr(fd, key.c_str(), nullptr, 0);
    if (size < 0) return false;
    value.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t got = name != nullptr ? ::lgetxattr(name->c_str(), key.c_str(), value.data(), value.size())
                                        : ::fgetxattr(fd, key.c_str(), value.data(), value.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return false;
    value.resize(static_cast<std::size_t>(got));
    return true;
  }
  return false;
}

// Gives the file every extended attribute of the named one, takes away
// any it has of its own (an ACL inherited from the folder), and checks
// that both now hold the same.
bool carry_extended_attributes(const std::string& name, int fd) {
  std::vector<std::string> wanted, had;
  if (!attribute_names(&name, -1, wanted) || !attribute_names(nullptr, fd, had)) return false;
  std::string value, now;
  for (const std::string& key : had) {
    bool keep = false;
    for (const std::string& w : wanted) keep = keep || w == key;
    if (!keep && ::fremovexattr(fd, key.c_str()) != 0) return false;
  }
  for (const std::string& key : wanted) {
    if (!attribute_value(&name, -1, key, value)) return false;
    if (::fsetxattr(fd, key.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  if (!attribute_names(nullptr, fd, had) || had.size() != wanted.size()) return false;
  for (const std::string& key : wanted) {
    if (!attribute_value(&name, -1, key, value) || !attribute_value(nullptr, fd, key, now) || now != value) return false;
  }
  return true;
}
#endif

}  // namespace

target inspect(const std::string& name) {
  if (name.empty() || name.find('\0') != std::string::npos) {
    errno = ENOENT;
    return target::refused;
  }
  if (name.size() > longest_path) {
    errno = ENAMETOOLONG;
    return target::refused;
  }
  if (name.back() == '/') {
    errno = EISDIR;
    return target::refused;
  }
  struct stat st;
  if (::lstat(name.c_str(), &st) != 0) {
    if (errno != ENOENT) return target::refused;
    // The system may take a path whose last part it could never make.
    const std::string folder = folder_of(name);
    if (base_of(name).size() > name_max_in(folder)) {
      errno = ENAMETOOLONG;
      return target::refused;
    }
    struct stat in;
    if (::stat(folder.c_str(), &in) != 0) return target::refused;
    return target::absent;
  }
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return target::refused;
  }
  const bool link = S_ISLNK(st.st_mode);
  if (link && ::stat(name.c_str(), &st) != 0) return errno == ENOENT ? target::link_to_nowhere : target::refused;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return target::refused;
  }
  if (!S_ISREG(st.st_mode)) return target::device;
  if (!writable_in_place(name)) return target::refused;
  return !link && st.st_nlink == 1 ? target::own_file : target::kept_file;
}

file open_directly(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  return fd < 0 ? file{} : file{handle{fd}};
}

file make_temporary(const std::string& name, bool elsewhere, bool new_file, temporary& t) {
  // Made with no rights for others: a replaced file's own are given to it
  // once it is known whose it is.
  const mode_t mode = new_file ? 0666 : 0600;
  int fd = temporary_in(folder_of(name), base_of(name), mode, t);
  t.beside = fd >= 0;
  if (fd < 0 && (elsewhere || errno == ENAMETOOLONG)) fd = temporary_in(temporary_folder(), "nc2cdl", mode, t);
  if (fd < 0) return {};
  // A file made with a name has the mode that name's folder gives; one
  // that becomes a new file gets that of any new file.
  if (new_file && !t.name.empty() && ::fchmod(fd, new_file_mode()) != 0) {
    const int error = errno;
    ::close(fd);
    remove_temporary(t.name);
    errno = error;
    return {};
  }
  return file{handle{fd}};
}

bool carry_attributes(const std::string& name, handle out) {
  const int fd = fd_of(out);
  struct stat old;
  if (::lstat(name.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return false;
  // Owner and group first: a change of them clears the set-ID bits.
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if ((st.st_uid != old.st_uid || st.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) return false;
#ifdef NC2CDL_HAVE_XATTR
  if (!carry_extended_attributes(name, fd)) return false;
#else
  // Nothing here can see an ACL or another attribute of the file: only a
  // write in place is sure to keep them.
  return false;
#endif
  // The mode last: an ACL that was set gave the group bits its mask.
  if (::fchmod(fd, old.st_mode & 07777) != 0) return false;
  return ::fstat(fd, &st) == 0 && st.st_uid == old.st_uid && st.st_gid == old.st_gid &&
         (st.st_mode & 07777) == (old.st_mode & 07777);
}

file keep_open(handle out) {
  const int fd = ::fcntl(fd_of(out), F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? file{} : file{handle{fd}};
}

move_outcome move_to_free_name(const temporary& t, handle kept, const std::string& name) {
  if (t.name.empty()) {
    if (link_unnamed(fd_of(kept), name)) return move_outcome::moved;
    return errno == EEXIST ? move_outcome::name_taken : move_outcome::not_moved;
  }
  // A link fails if anything stands under the name; a file system
  // without links gets a rename that refuses to replace, where there is one.
  if (::link(t.name.c_str(), name.c_str()) == 0) {
    forget_temporary();
    ::unlink(t.name.c_str());
    return move_outcome::moved;
  }
  if (errno == EEXIST) return move_outcome::name_taken;
#ifdef NC2CDL_HAVE_RENAMEAT2
  if (::renameat2(AT_FDCWD, t.name.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) {
    forget_temporary();
    return move_outcome::moved;
  }
  if (errno == EEXIST) return move_outcome::name_taken;
#endif
  return move_outcome::not_moved;
}

bool move_over(const temporary& t, file& kept, const std::string& name) {
  std::string from = t.name;
  if (from.empty()) {
    // A file without a name is given one beside the old file for the
    // move, for as short a time as the move takes.
    const std::string folder = folder_of(name), base = base_of(name);
    for (int attempt = 0; attempt < 100 && from.empty(); ++attempt) {
      const std::string candidate = temporary_name_in(folder, base);
      if (candidate.empty()) return false;
      signals_held held;
      if (link_unnamed(fd_of(kept.get()), candidate)) {
        remove_on_signal(candidate);
        from = candidate;
      } else if (errno != EEXIST) {
        return false;
      }
    }
    if (from.empty()) return false;
  }
  if (::rename(from.c_str(), name.c_str()) == 0) {
    forget_temporary();
    return true;
  }
  const int error = errno;
  if (t.name.empty()) {
    forget_temporary();
    ::unlink(from.c_str());
  }
  errno = error;
  return false;
}

copy_outcome copy_over(handle kept, const std::string& name, copy_target to) {
  constexpr std::size_t piece = 1 << 18;
  const std::unique_ptr<char[]> buffer(new char[piece]);
  int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC;
  if (to == copy_target::existing) flags |= O_TRUNC;
  if (to == copy_target::created) flags |= O_CREAT | O_TRUNC;
  if (to == copy_target::new_name) flags |= O_CREAT | O_EXCL;
  const int fd = ::open(name.c_str(), flags, 0666);
  if (fd < 0) return to == copy_target::new_name && errno == EEXIST ? copy_outcome::name_taken : copy_outcome::not_opened;
  bool ok = true;
  for (off_t at = 0; ok;) {
    const ssize_t got = ::pread(fd_of(kept), buffer.get(), piece, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = write_all(handle{fd}, buffer.get(), static_cast<std::size_t>(got));
    at += got;
  }
  if (!ok) {
    const int error = errno;
    if (to == copy_target::new_name) {
      ::unlink(name.c_str());
    } else {
      (void)!::ftruncate(fd, 0);
    }
    ::close(fd);
    errno = error;
    return copy_outcome::cut;
  }
  return ::close(fd) == 0 ? copy_outcome::copied : copy_outcome::cut;
}

void remove_temporary(const std::string& name) {
  if (name.empty()) return;
  forget_temporary();
  ::unlink(name.c_str());
}

void set_name_taken_error() { errno = EEXIST; }

}  // namespace replacement

void end_program_now(int status) {
  clean_up_now();
  _exit(status);
}

}  // namespace os
