// Temporary files on a POSIX system.
#include "os/posix/temporary_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "os/names.h"
#include "os/posix/descriptors.h"
#include "os/posix/signal_cleanup.h"

namespace os::posix {
namespace {

#ifdef NC2CDL_HAVE_O_TMPFILE
// The path by which the system opens a file that a descriptor holds.
std::string path_of_descriptor(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
#endif

}  // namespace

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

std::string temporary_folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder == '/' ? folder : "/tmp";
}

int temporary_in(int folder, const std::string& folder_name, const std::string& base, mode_t mode, std::string& made) {
  int fd = unnamed_file_in(folder, mode);
  if (fd >= 0) return fd;
  return named_file_in(folder, folder_name, base, mode, made);
}

int temporary_elsewhere(mode_t mode, std::string& made) {
  const std::string name = temporary_folder();
  const int folder = ::open(name.c_str(), folder_flags);
  if (folder < 0) return -1;
  const int fd = temporary_in(folder, name, "nc2cdl", mode, made);
  const int error = errno;
  ::close(folder);
  errno = error;
  return fd;
}

int unnamed_elsewhere(mode_t mode) {
  const std::string name = temporary_folder();
  const int folder = ::open(name.c_str(), folder_flags);
  if (folder < 0) return -1;
  const int fd = unnamed_file_in(folder, mode);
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

// Copies the complete file held by `fd` into a new file under a free
// temporary name beside the old one, flushed with its folder; its path, or
// empty. Made with the rights of the temporary (none for others).
int copy_into_temporary_name(int fd, int folder, const std::string& folder_name, const std::string& base, mode_t mode,
                             std::string& made) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  const int to = named_file_in(folder, folder_name, base, st.st_mode & mode, made);
  if (to < 0) return -1;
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
  if (ok && flush_descriptor(to)) return to;
  const int error = errno;
  ::close(to);
  remove_registered_temporary();
  errno = error;
  return -1;
}

std::string copy_under_temporary_name(int fd, int folder, const std::string& folder_name, const std::string& base) {
  std::string path;
  const int to = copy_into_temporary_name(fd, folder, folder_name, base, 0600, path);
  if (to < 0) return {};
  const bool ok = ::close(to) == 0 && flush_folder_of(folder);
  const int error = errno;
  if (!ok) {
    remove_registered_temporary();
    errno = error;
    return {};
  }
  forget_temporary();
  return path;
}

}  // namespace os::posix
