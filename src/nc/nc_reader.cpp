// NC program reader: DOS text in, one complete line at a time out.
#include "nc/nc_reader.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr std::size_t block_size = std::size_t{1} << 18;
constexpr std::size_t first_line_capacity = 256;
constexpr char dos_eof = 0x1A;  // Ctrl-Z

}  // namespace

nc_reader::nc_reader(int fd) : fd_(fd), block_(block_size), b_(first_line_capacity) {
  pos_ = lim_ = block_.data();
}

nc_reader::nc_reader(std::string_view bytes)
    : fd_(-1), pos_(bytes.data()), lim_(bytes.data() + bytes.size()), b_(first_line_capacity) {}

// Takes the next block of the file. False when none is left: the end of the
// file, or a read error (which also sets failed_).
bool nc_reader::refill() {
  if (fd_ < 0) return false;
  for (;;) {
    ssize_t n = ::read(fd_, block_.data(), block_.size());
    if (n > 0) {
      pos_ = block_.data();
      lim_ = pos_ + n;
      return true;
    }
    if (n < 0 && errno == EINTR) continue;
    failed_ = n < 0;
    return false;
  }
}

read_outcome read_nc_line(nc_reader& ff) {
  ff.i_ = 0;
  for (;;) {
    if (ff.ended_) return read_outcome::end_of_input;
    if (ff.pos_ == ff.lim_ && !ff.refill()) {
      ff.ended_ = true;
      return ff.failed_ ? read_outcome::read_error : read_outcome::end_of_input;
    }
    // Take the block up to and including its next line feed, if it has one.
    auto avail = static_cast<std::size_t>(ff.lim_ - ff.pos_);
    const void* lf = std::memchr(ff.pos_, '\n', avail);
    std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - ff.pos_) + 1 : avail;
    if (ff.b_.size() < ff.i_ + take + 1) ff.b_.resize(2 * (ff.i_ + take + 1));

    char* out = ff.b_.data();
    std::size_t i = ff.i_;
    for (std::size_t k = 0; k < take; ++k) {
      char ch = ff.pos_[k];
      if (ch == dos_eof) {
        ff.ended_ = true;
        return read_outcome::end_of_input;
      }
      out[i] = ch;
      i += ch != '\r';  // a CR is overwritten by the next character
    }
    ff.pos_ += take;
    ff.i_ = i;
    if (lf) {
      out[i] = '\0';
      return read_outcome::line;
    }
  }
}
