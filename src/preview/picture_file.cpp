// Writing the picture under a temporary name and renaming it into place.
#include "preview/picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// The mode an ordinary new file gets: 0666 less the umask. Reading the
// umask sets it, so it is put back at once.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A link to a picture keeps pointing to it: the file the link leads to is
// the one that is replaced, not the link.
std::string replaced_file(const std::string& target) {
  struct stat st;
  if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
  char resolved[PATH_MAX];
  if (::realpath(target.c_str(), resolved) == nullptr) return target;
  return resolved;
}

}  // namespace

picture_file::~picture_file() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

file_outcome picture_file::fail() {
  error_ = errno;
  return file_outcome::failed;
}

file_outcome picture_file::open(const std::string& target) {
  struct stat st;
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    return fd_ < 0 ? fail() : file_outcome::ok;
  }
  final_ = replaced_file(target);
  std::string name = final_ + ".XXXXXX";
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) return fail();
  temp_ = name;
  if (::fchmod(fd_, new_file_mode()) != 0) return fail();
  return file_outcome::ok;
}

file_outcome picture_file::commit() {
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail();
  if (temp_.empty()) return file_outcome::ok;
  if (::rename(temp_.c_str(), final_.c_str()) != 0) return fail();
  temp_.clear();
  return file_outcome::ok;
}
