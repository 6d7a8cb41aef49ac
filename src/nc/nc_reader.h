// NC program reader: hands on the NC file one complete line at a time, read
// as DOS text (CR bytes removed, the first Ctrl-Z ends the input).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

enum class read_outcome { line, end_of_input, read_error };

// The open NC stream `ff`: its read buffer, the line buffer `b` and the
// end-of-input state. It reads a file descriptor it does not own, or a
// whole file already in memory.
class nc_reader {
 public:
  explicit nc_reader(int fd);
  explicit nc_reader(std::string_view bytes);
  nc_reader(const nc_reader&) = delete;
  nc_reader& operator=(const nc_reader&) = delete;

  // The line last handed on by read_nc_line: its characters, its line feed
  // last; a NUL stands directly behind it.
  std::string_view line() const { return {b_.data(), i_}; }

 private:
  friend read_outcome read_nc_line(nc_reader& ff);
  bool refill();

  int fd_;                     // -1 when reading from memory
  std::vector<char> block_;    // read buffer of the file descriptor
  const char* pos_ = nullptr;  // next byte not yet taken
  const char* lim_ = nullptr;  // end of the bytes read so far
  bool ended_ = false;         // a read found no byte left, or a Ctrl-Z
  bool failed_ = false;        // the file system reported a read error
  std::vector<char> b_;        // line buffer, reused; grows only for a longer line
  std::size_t i_ = 0;          // characters stored for the current line
};

// Reads the next complete line into the line buffer. Characters after the
// last line feed (a last line without one, or the part of a line in front
// of a Ctrl-Z) are dropped, and end_of_input is reported instead.
read_outcome read_nc_line(nc_reader& ff);
