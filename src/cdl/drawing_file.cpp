// The open drawing file: buffered, checked writes and a checked close.
#include "cdl/drawing_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr std::size_t buffer_size = std::size_t{1} << 18;

}  // namespace

drawing_file::drawing_file(int fd) : fd_(fd), buffer_(buffer_size), end_(buffer_.data()) {}

drawing_file::drawing_file() : drawing_file(-1) {}

drawing_file::~drawing_file() {
  if (fd_ >= 0) ::close(fd_);
}

void drawing_file::put(std::string_view text) {
  if (fd_ >= 0 && text.size() >= buffer_.size() / 4) {
    flush();  // a text this long goes to the file as it is, without a copy
    write_out(text.data(), text.data() + text.size());
    return;
  }
  char* p = reserve(text.size());
  std::memcpy(p, text.data(), text.size());
  commit(p + text.size());
}

// A drawing file writes out what is buffered (a record is far shorter than
// the buffer); a drawing in memory grows, at least to twice its size.
void drawing_file::make_room(std::size_t n) {
  if (fd_ >= 0) {
    flush();
    return;
  }
  const auto used = static_cast<std::size_t>(end_ - buffer_.data());
  buffer_.resize(std::max(2 * buffer_.size(), used + n));
  end_ = buffer_.data() + used;
}

void drawing_file::flush() {
  write_out(buffer_.data(), end_);
  end_ = buffer_.data();
}

// After a failed write nothing more reaches the file; the run goes on and
// close reports the failure.
void drawing_file::write_out(const char* p, const char* end) {
  while (!failed_ && p < end) {
    ssize_t n = ::write(fd_, p, static_cast<std::size_t>(end - p));
    if (n > 0) {
      p += n;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      failed_ = true;
    }
  }
}

close_outcome drawing_file::close() {
  if (fd_ < 0) return close_outcome::ok;
  flush();
  int rc = ::close(fd_);
  fd_ = -1;
  return failed_ || rc != 0 ? close_outcome::failed : close_outcome::ok;
}
