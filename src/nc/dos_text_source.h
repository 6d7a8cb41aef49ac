// A file read as DOS text in blocks of whole lines: the first Ctrl-Z ends
// the input, a block ends after its last line feed, and the CR rule. The
// NC reader and the converter's chunks read the NC file through it, and
// cdl2svg reads a drawing through it.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "nc/byte_search.h"
#include "os/file.h"

// Bytes that must be readable behind NC text read in place: the search for
// the end of a line looks at this many at once.
constexpr std::size_t nc_text_slack = line_end_step;

constexpr char dos_eof = 0x1A;  // Ctrl-Z: the end of a DOS text file

// The CR rule of DOS text: every CR is left out, wherever it stands. Copies
// [from, from + n) to `to` without its CRs and returns the number of bytes
// copied; `to` may be `from`, for the removal in place.
std::size_t without_crs(const char* from, std::size_t n, char* to);

// What a block holds.
enum class block_kind {
  lines,             // whole lines, raw, the last one ending at the block's end
  part_of_line,      // a full block without a line feed: the front of a longer line
  longer_than_block, // a full block's bytes held a line feed nowhere: nothing handed on
  ended,             // no whole line is left
};

struct dos_text_block {
  block_kind kind;
  std::size_t size;  // bytes handed on at the front of the buffer
};

// Where the bytes come from when the caller reads them its own way:
// cdl2svg reads every drawing through one (an open file, a copy kept of
// a pipe, a drawing in memory) and keeps the error of a failed read.
class byte_reader {
 public:
  virtual ~byte_reader() = default;
  virtual os::read_result read(char* into, std::size_t n) = 0;
};

// Raw bytes of a file (or of bytes in memory, or of a byte_reader) up to
// the first Ctrl-Z.
// The bytes behind the last line feed of a block are held and come first
// in the next one, and so do bytes put back; a last line without a line
// feed is dropped at the end.
class dos_text_source {
 public:
  explicit dos_text_source(os::handle file) : file_(file) {}
  explicit dos_text_source(std::string_view bytes) : memory_(bytes) {}
  explicit dos_text_source(byte_reader& reader) : reader_(&reader) {}
  dos_text_source(const dos_text_source&) = delete;
  dos_text_source& operator=(const dos_text_source&) = delete;

  // Fills buffer[0, capacity) with the held bytes, then with fresh ones
  // until it is full or the input ends, and hands on the whole lines
  // there are. A full buffer without a line feed is handed on as
  // part_of_line. capacity is at least 1.
  dos_text_block fill(char* buffer, std::size_t capacity) { return fill(buffer, capacity, true); }
  // The same, but a full buffer without a line feed stays held and is
  // reported as longer_than_block, for a reader with a larger buffer.
  dos_text_block fill_lines(char* buffer, std::size_t capacity) { return fill(buffer, capacity, false); }

  // Bytes handed on but not taken: they come first in the next block,
  // before anything held.
  void put_back(const char* bytes, std::size_t n);

  std::size_t held() const { return held_.size(); }
  // The file system reported a read error, which ended the input.
  bool failed() const { return failed_; }
  // The bytes of a last line without a line feed, dropped at the end.
  std::size_t dropped() const { return dropped_; }

 private:
  dos_text_block fill(char* buffer, std::size_t capacity, bool parts);
  std::size_t read(char* into, std::size_t n);

  os::handle file_;           // not valid when reading from memory
  std::string_view memory_;   // what is left of a file in memory
  byte_reader* reader_ = nullptr;  // the bytes' source, when it is neither
  std::size_t dropped_ = 0;
  bool ended_ = false;        // the end of the file, a Ctrl-Z or a read error was reached
  bool failed_ = false;
  std::vector<char> held_;    // bytes read but not handed on: the unfinished line behind a block, and those put back
};
