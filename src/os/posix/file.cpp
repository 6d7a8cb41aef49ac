// Files on a POSIX system: a handle is a file descriptor. POSIX.1-2008
// calls alone, and Linux's own where configuring found them (NC2CDL_HAVE_*).
#include "os/file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#ifdef NC2CDL_HAVE_MEMFD_CREATE
#include <sys/mman.h>
#endif

#include "os/posix/temporary_files.h"

// An NC file past 2 GiB opens, and a drawing past 4 GiB is written, on a
// 32-bit system too: the build asks for 64-bit offsets everywhere.
static_assert(sizeof(off_t) >= 8, "files past 2 GiB need a 64-bit off_t (_FILE_OFFSET_BITS=64)");

namespace os {
namespace {

int fd_of(handle h) { return static_cast<int>(h.value); }

file_status status_from(const struct stat& st) {
  file_status s;
  s.kind = S_ISREG(st.st_mode) ? file_kind::regular : S_ISDIR(st.st_mode) ? file_kind::directory : file_kind::other;
  s.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return s;
}

}  // namespace

handle standard_input() { return {STDIN_FILENO}; }
handle standard_output() { return {STDOUT_FILENO}; }
handle standard_error() { return {STDERR_FILENO}; }

read_result read_some(handle h, char* into, std::size_t n) {
  ssize_t got;
  while ((got = ::read(fd_of(h), into, n)) < 0 && errno == EINTR) {
  }
  if (got < 0) return {0, true};
  return {static_cast<std::size_t>(got), false};
}

bool write_all(handle h, const char* bytes, std::size_t n, std::size_t* written) {
  std::size_t done = 0;
  bool ok = true;
  while (n > 0) {
    ssize_t put = ::write(fd_of(h), bytes, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      ok = false;
      break;
    }
    bytes += put;
    n -= static_cast<std::size_t>(put);
    done += static_cast<std::size_t>(put);
  }
  if (written != nullptr) *written = done;
  return ok;
}

bool rewind(handle h) { return ::lseek(fd_of(h), 0, SEEK_SET) == 0; }

std::optional<std::uint64_t> write_position(handle h) {
  struct stat st;
  if (::fstat(fd_of(h), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const int flags = ::fcntl(fd_of(h), F_GETFL);
  if (flags == -1 || (flags & O_APPEND) != 0) return std::nullopt;  // every write would go to the end
  const off_t at = ::lseek(fd_of(h), 0, SEEK_CUR);
  if (at < 0) return std::nullopt;
  return static_cast<std::uint64_t>(at);
}

bool write_all_at(handle h, const char* bytes, std::size_t n, std::uint64_t at) {
  while (n > 0) {
    const ssize_t put = ::pwrite(fd_of(h), bytes, n, static_cast<off_t>(at));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    n -= static_cast<std::size_t>(put);
    at += static_cast<std::uint64_t>(put);
  }
  return true;
}

bool set_write_position(handle h, std::uint64_t at) {
  return ::lseek(fd_of(h), static_cast<off_t>(at), SEEK_SET) == static_cast<off_t>(at);
}

set_aside_outcome set_aside(handle h, std::uint64_t at, std::uint64_t n) {
#ifdef NC2CDL_HAVE_FALLOCATE
  // Not posix_fallocate, which writes zeros where the file system cannot
  // set room aside, and makes the file longer.
  int rc;
  while ((rc = ::fallocate(fd_of(h), FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at), static_cast<off_t>(n))) != 0 &&
         errno == EINTR) {
  }
  if (rc == 0) return set_aside_outcome::set;
  // A file system that sets no room aside says so, and has set none.
  if (errno == EOPNOTSUPP || errno == ENOSYS) return set_aside_outcome::not_here;
  return set_aside_outcome::refused;
#else
  (void)h;
  (void)at;
  (void)n;
  return set_aside_outcome::not_here;
#endif
}

std::optional<std::uint64_t> size_of(handle h) {
  struct stat st;
  if (::fstat(fd_of(h), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool end_file_at(handle h, std::uint64_t size) {
  int rc;
  while ((rc = ::ftruncate(fd_of(h), static_cast<off_t>(size))) != 0 && errno == EINTR) {
  }
  return rc == 0;
}

bool file::close() {
  if (!h_.valid()) return true;
  const int rc = ::close(fd_of(h_));
  h_ = {};
  return rc == 0;
}

std::optional<file_status> status_of(handle h) {
  struct stat st;
  if (::fstat(fd_of(h), &st) != 0) return std::nullopt;
  return status_from(st);
}

std::optional<file_status> status_of_name(const std::string& name) {
  struct stat st;
  if (name.find('\0') != std::string::npos || ::stat(name.c_str(), &st) != 0) return std::nullopt;
  return status_from(st);
}

bool name_exists(const std::string& name) {
  struct stat st;
  return name.find('\0') == std::string::npos && ::lstat(name.c_str(), &st) == 0;
}

file open_for_reading(const std::string& name) {
  if (name.find('\0') != std::string::npos) {
    errno = ENOENT;
    return {};
  }
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  return fd < 0 ? file{} : file{handle{fd}};
}

namespace {

// A file made under a fresh name in the folder and removed at once: the
// POSIX way to a file without a name, for a moment visible in the folder.
int unlinked_temporary_file(const std::string& folder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + "/nc2cdl-scratch." + posix::random_letters();
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::unlink(name.c_str());
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

// In the temporary folder, where a large copy belongs. Linux makes it
// there without a name at all, or in memory where that folder takes no
// such file; elsewhere, or when neither works, it gets a name for a moment.
file open_scratch_file() {
  const std::string folder = posix::temporary_folder();
  int fd = -1;
#ifdef NC2CDL_HAVE_O_TMPFILE
  fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
#ifdef NC2CDL_HAVE_MEMFD_CREATE
  if (fd < 0) fd = ::memfd_create("scratch", MFD_CLOEXEC);
#endif
  if (fd < 0) fd = unlinked_temporary_file(folder);
  return fd < 0 ? file{} : file{handle{fd}};
}

int last_error() { return errno; }
void restore_error(int error) { errno = error; }
std::string error_text(int error) { return std::strerror(error); }

}  // namespace os
