// A file read as DOS text in blocks of whole lines.
//
// A block is read full before it is cut, so that a file gives the same
// blocks whatever sizes its reads come in; the Ctrl-Z is looked for once
// in every read.
#include "nc/dos_text_source.h"

#include <algorithm>
#include <cstring>

std::size_t without_crs(const char* from, std::size_t n, char* to) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const char ch = from[k];
    to[i] = ch;
    i += ch != '\r';  // a CR is overwritten by the next byte
  }
  return i;
}

// One read of at most n bytes, cut at the first Ctrl-Z; 0 once the input
// has ended.
std::size_t dos_text_source::read(char* into, std::size_t n) {
  std::size_t got = 0;
  if (reader_ != nullptr) {
    const os::read_result r = reader_->read(into, n);
    failed_ = r.failed;
    got = r.size;
  } else if (!file_.valid()) {
    got = std::min(n, memory_.size());
    std::memcpy(into, memory_.data(), got);
    memory_.remove_prefix(got);
  } else {
    const os::read_result r = os::read_some(file_, into, n);
    failed_ = r.failed;
    got = r.size;
  }
  if (got == 0) {
    ended_ = true;
    return 0;
  }
  const char* const eof = first_byte(into, into + got, dos_eof);
  if (eof != into + got) {
    got = static_cast<std::size_t>(eof - into);
    ended_ = true;
  }
  return got;
}

dos_text_block dos_text_source::fill(char* buffer, std::size_t capacity, bool parts) {
  // What is held is at most one block: the room for it is taken once.
  if (held_.capacity() < capacity) held_.reserve(capacity);
  std::size_t n = std::min(held_.size(), capacity);
  if (n != 0) std::memcpy(buffer, held_.data(), n);  // an empty vector's data() may be null
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
  if (held_.empty()) {
    while (n < capacity && !ended_) n += read(buffer + n, capacity - n);
  }
  const char* lf = last_byte(buffer, buffer + n, '\n');
  if (lf == nullptr) {
    if (ended_ && held_.empty()) {
      dropped_ = n;  // a last line without a line feed
      return {block_kind::ended, 0};
    }
    if (parts) return {block_kind::part_of_line, n};
    put_back(buffer, n);
    return {block_kind::longer_than_block, 0};
  }
  const auto cut = static_cast<std::size_t>(lf - buffer) + 1;
  put_back(buffer + cut, n - cut);
  return {block_kind::lines, cut};
}

void dos_text_source::put_back(const char* bytes, std::size_t n) { held_.insert(held_.begin(), bytes, bytes + n); }
