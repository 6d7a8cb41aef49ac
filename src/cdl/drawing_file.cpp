// The open drawing file: buffered, checked writes and a checked close.
#include "cdl/drawing_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr std::size_t buffer_size = std::size_t{1} << 18;

}  // namespace

drawing_file::drawing_file(int fd) : fd_(fd), buffer_(buffer_size), end_(buffer_.data()) {}

drawing_file::~drawing_file() {
  if (fd_ >= 0) ::close(fd_);
}

void drawing_file::put(std::string_view text) {
  char* p = reserve(text.size());
  std::memcpy(p, text.data(), text.size());
  commit(p + text.size());
}

// After a failed write nothing more reaches the file; the run goes on and
// close reports the failure.
void drawing_file::flush() {
  const char* p = buffer_.data();
  while (!failed_ && p < end_) {
    ssize_t n = ::write(fd_, p, static_cast<std::size_t>(end_ - p));
    if (n > 0) {
      p += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      failed_ = true;
    }
  }
  end_ = buffer_.data();
}

close_outcome drawing_file::close() {
  flush();
  int rc = ::close(fd_);
  fd_ = -1;
  return failed_ || rc != 0 ? close_outcome::failed : close_outcome::ok;
}
