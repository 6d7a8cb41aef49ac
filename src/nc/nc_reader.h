// NC program reader: hands on the NC file one complete line at a time, read
// as DOS text (CR bytes removed, the first Ctrl-Z ends the input).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "nc/dos_text_source.h"
#include "os/file.h"

enum class read_outcome {
  line,          // a complete line, or the rest of one whose front came in parts
  part_of_line,  // the next part of a line longer than a block: its line feed is still to come
  end_of_input,
  read_error,
};

// The open NC stream `ff`: its block of whole lines, which every line is
// read in (a line longer than a block in parts, block after block), and
// the source of the blocks. It reads an open file it does not own, a whole
// file in memory, the rest of a source already begun, or lines already in
// memory.
class nc_reader {
 public:
  explicit nc_reader(os::handle file);
  explicit nc_reader(std::string_view bytes);
  // Reads on where `source` stands, its held bytes first; what it read
  // ahead but did not hand on goes back to the source when it goes.
  explicit nc_reader(dos_text_source& source);
  // Reads the whole lines text[0, size) where they lie, as a block of the
  // source hands them on (cut at the first Ctrl-Z and after the last line
  // feed), changing them as it goes (a CR LF becomes LF); nc_text_slack
  // bytes behind them must be readable.
  nc_reader(char* text, std::size_t size);
  nc_reader(const nc_reader&) = delete;
  nc_reader& operator=(const nc_reader&) = delete;
  ~nc_reader();

  // The line last handed on by read_nc_line: its characters, its line feed
  // last (none in a part of a line); nc_text_slack readable bytes stand
  // behind it. Valid until the next read_nc_line.
  std::string_view line() const { return line_; }

  // The block's whole lines not yet handed on, [next_line(), block_end()),
  // with nc_text_slack readable bytes behind them, for a scan that takes
  // lines on its own; taken_up_to(p), p behind a line feed among them,
  // steps over the lines in front of p.
  const char* next_line() const { return pos_; }
  const char* block_end() const { return lim_; }
  void taken_up_to(const char* p) { pos_ += p - pos_; }

 private:
  friend read_outcome read_nc_line(nc_reader& ff);
  read_outcome next_block();
  read_outcome line_with_crs(char* begin, char* cr);

  std::optional<dos_text_source> own_;  // the source, when the reader made it
  dos_text_source* source_ = nullptr;   // null when reading lines in memory
  std::vector<char> block_;       // whole lines, with room behind them for wide loads
  char* pos_ = nullptr;           // next byte not yet taken
  char* lim_ = nullptr;           // end of the lines in the block
  bool ended_ = false;            // no line is left
  std::string_view line_;         // the current line, in the block
};

// Reads the next complete line, or the next part of a line longer than a
// block (CRs left out, as in a line), so that no line is ever held whole.
// Characters after the last line feed (a last line without one, or the
// part of a line in front of a Ctrl-Z) are dropped, and end_of_input is
// reported instead.
read_outcome read_nc_line(nc_reader& ff);
