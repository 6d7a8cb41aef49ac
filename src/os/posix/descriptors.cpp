// Small steps on descriptors shared by the POSIX file code.
#include "os/posix/descriptors.h"

#include <unistd.h>

#include <cerrno>
#include <climits>

namespace os::posix {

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

// The path of a file in the folder, as the folder was named: a name
// given without a folder gets none.
std::string path_in(const std::string& folder_name, const std::string& base) {
  if (folder_name == ".") return base;
  return folder_name == "/" ? "/" + base : folder_name + "/" + base;
}

// The longest name a file in the folder may have.
std::size_t name_max_in(int folder) {
  errno = 0;
  const long n = ::fpathconf(folder, _PC_NAME_MAX);
  if (n > 0) return static_cast<std::size_t>(n);
  return errno == 0 ? static_cast<std::size_t>(-1) : NAME_MAX;
}

bool same_file(const struct stat& a, const file_identity& b) {
  return static_cast<std::uint64_t>(a.st_dev) == b.volume && static_cast<std::uint64_t>(a.st_ino) == b.index;
}

file_identity identity_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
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

namespace {

// Flushes the names of the folder `name` in `folder`, opened for that (a
// folder may be held without the right to read it).
bool flush_folder_at(int folder, const char* name) {
  const int fd = ::openat(folder, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = flush_descriptor(fd);
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

}  // namespace

bool flush_folder_of(int folder) { return flush_folder_at(folder, "."); }

bool flush_folder_named(const std::string& name) { return flush_folder_at(AT_FDCWD, name.c_str()); }

// Opens a name in the folder for writing without waiting: a pipe with no
// reader, a lease or a device that would hold the open up is refused
// instead. Writes to the file then wait as usual.
int open_for_writing_now(int folder, const std::string& base, int flags, mode_t mode) {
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

}  // namespace os::posix
