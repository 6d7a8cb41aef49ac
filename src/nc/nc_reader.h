// NC program reader: hands on the NC file one complete line at a time, read
// as DOS text (CR bytes removed, the first Ctrl-Z ends the input).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "os/file.h"

enum class read_outcome { line, end_of_input, read_error };

// Bytes that must be readable behind NC text read in place: the search for
// the end of a line loads this many at once.
constexpr std::size_t nc_text_slack = 16;

constexpr char dos_eof = 0x1A;  // Ctrl-Z: the end of a DOS text file

// The open NC stream `ff`: its read block, the line buffer `b` for the rare
// line that must be copied, and the end-of-input state. It reads an open
// file it does not own, or a whole file already in memory; both come
// through the same read block.
class nc_reader {
 public:
  explicit nc_reader(os::handle file);
  explicit nc_reader(std::string_view bytes);
  // Reads text[0, size) where it lies, changing it as it goes (a CR LF
  // becomes LF); nc_text_slack bytes behind it must be readable.
  nc_reader(char* text, std::size_t size);
  nc_reader(const nc_reader&) = delete;
  nc_reader& operator=(const nc_reader&) = delete;

  // The line last handed on by read_nc_line: its characters, its line feed
  // last; nc_text_slack readable bytes stand behind it. Valid until the
  // next read_nc_line.
  std::string_view line() const { return line_; }

 private:
  friend read_outcome read_nc_line(nc_reader& ff);
  friend read_outcome read_copied_line(nc_reader& ff);
  bool refill();

  os::handle file_;              // not valid when reading from memory
  std::string_view memory_;      // what is left of a file in memory
  std::vector<char> block_;      // read block, with room behind it for wide loads
  char* pos_ = nullptr;          // next byte not yet taken
  char* lim_ = nullptr;          // end of the bytes usable in the block
  bool last_block_ = false;      // a Ctrl-Z cut this block: nothing after it is read
  bool ended_ = false;           // no byte left, or a Ctrl-Z reached
  bool failed_ = false;          // the file system reported a read error
  std::vector<char> b_;          // line buffer; grows only for a longer line
  std::string_view line_;        // the current line, in the block or in b_
};

// Reads the next complete line. Characters after the last line feed (a last
// line without one, or the part of a line in front of a Ctrl-Z) are
// dropped, and end_of_input is reported instead.
read_outcome read_nc_line(nc_reader& ff);
