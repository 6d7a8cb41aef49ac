// The open drawing file `gg`: records are gathered in a large buffer and
// written out in blocks; every write is checked.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "os/file.h"

// The buffer a drawing starts with: the file is written in blocks of this
// size, and a drawing kept in memory grows from it.
inline constexpr std::size_t drawing_buffer_size = std::size_t{1} << 18;

class drawing_file {
 public:
  // Writes to an open file, which its owner closes.
  explicit drawing_file(os::handle out);
  // Records kept in memory: the buffer grows instead of being written out.
  drawing_file();
  drawing_file(const drawing_file&) = delete;
  drawing_file& operator=(const drawing_file&) = delete;

  // Room for at least n more bytes; hand the end of what was written to commit.
  char* reserve(std::size_t n) {
    if (static_cast<std::size_t>(buffer_.data() + buffer_.size() - end_) < n) make_room(n);
    return end_;
  }
  void commit(char* end) { end_ = end; }
  void put(std::string_view text);

  // A drawing kept in memory, still empty, starts with room for `capacity`
  // bytes instead of drawing_buffer_size; it grows from there as ever.
  void start_with(std::size_t capacity);

  // What a drawing kept in memory holds, and emptying it for reuse.
  std::string_view text() const { return {buffer_.data(), end_}; }
  void clear() { end_ = buffer_.data(); }

  // Writes out what is buffered. failed when any write failed: the file on
  // disk is then not the drawing.
  os::write_outcome finish();
  // A write has failed: nothing more reaches the file, and the run may as
  // well stop converting.
  bool failed() const { return failed_; }

 private:
  void make_room(std::size_t n);
  void flush();
  void write_out(const char* p, const char* end);

  os::handle out_;  // not valid for a drawing kept in memory
  bool failed_ = false;
  std::vector<char> buffer_;
  char* end_;
};
