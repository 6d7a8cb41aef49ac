// The open drawing file `gg`: records are gathered in a large buffer and
// written out in blocks; every write is checked.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

enum class close_outcome { ok, failed };

class drawing_file {
 public:
  // Takes ownership of an open file descriptor.
  explicit drawing_file(int fd);
  ~drawing_file();
  drawing_file(const drawing_file&) = delete;
  drawing_file& operator=(const drawing_file&) = delete;

  // Room for at least n more bytes; hand the end of what was written to commit.
  char* reserve(std::size_t n) {
    if (static_cast<std::size_t>(buffer_.data() + buffer_.size() - end_) < n) flush();
    return end_;
  }
  void commit(char* end) { end_ = end; }
  void put(std::string_view text);

  // Writes out what is buffered and closes the file. failed when any write
  // or the close itself failed: the file on disk is then not the drawing.
  close_outcome close();

 private:
  void flush();

  int fd_;
  bool failed_ = false;
  std::vector<char> buffer_;
  char* end_;
};
