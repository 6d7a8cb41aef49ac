// Reading a drawing file: the VIEW record, then LINE records, each line
// ended by LF or CR LF. It is DOS text: the first Ctrl-Z ends it. The first
// fault stops the reading and tells its line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "os/file.h"
#include "preview/wireframe.h"

enum class record_fault {
  none,
  empty_drawing,      // not one byte: not even the VIEW record
  not_view_record,    // line 1 is not "VIEW 1,1,0,0,0,1,0,0,0,1"
  second_view_record,
  unknown_record,     // neither VIEW nor "LINE" with two spaces
  missing_fields,     // fewer than nine fields; `field` tells how many
  extra_fields,
  not_a_coordinate,   // fields 1 to 6: "-", digits, ".", three digits
  coordinate_out_of_range,
  not_a_colour_code,  // field 7: "10" or "5"
  not_one,            // fields 8 and 9: "1"
  line_too_long,      // longer than any record can be
  no_line_end,        // the last line stops before its line feed
  sink_stopped,       // no fault: the record was taken and the sink wants no more
};

// Where the reading stopped, and why.
struct record_check {
  record_fault fault = record_fault::none;
  std::uint64_t line = 0;  // 1 for the first line
  int field = 0;           // the field at fault; for missing_fields the count found
};

// The reading in progress: the line being gathered and its number. Bytes
// come in pieces of any size; the line buffer is reused for every line.
struct drawing_parser {
  explicit drawing_parser(record_sink& sink) : out(sink) {}
  record_sink& out;
  std::string pending;          // the line gathered so far, without its LF
  std::uint64_t line = 1;       // number of the line in `pending`
  record_check check;           // the first fault; none while all is well
  bool seen_any_byte = false;
  bool ended = false;           // a Ctrl-Z was reached: nothing after it is read
  bool stopped = false;         // the sink wanted no more records
  std::uint64_t records = 0;    // LINE records taken so far
};

// Ctrl-Z, the end of a DOS text file. nc2cdl never writes it, but an editor
// or a copy through DOS may add it.
inline constexpr char dos_end_of_file = 0x1A;

// No record, the longest coordinates included, comes near this.
inline constexpr std::size_t longest_record = 1024;

// Takes the next bytes of the file. false once a fault has been found or a
// Ctrl-Z reached; the rest of the file is then of no interest.
bool feed_drawing_bytes(drawing_parser& p, std::string_view bytes);
// The end of the file: a line left without its line feed is a fault.
record_check finish_drawing(drawing_parser& p);

// The check of one line, its line end taken off; a LINE record is added.
record_check check_record(std::string_view text, std::uint64_t line, record_sink& sink);

// A whole drawing held in memory.
record_check read_drawing_text(std::string_view bytes, record_sink& sink);

enum class reading_outcome { read, malformed, read_failed };

struct drawing_read {
  reading_outcome outcome = reading_outcome::read;
  record_check check;        // for malformed
  int error = 0;             // errno, for read_failed
  std::uint64_t records = 0;  // LINE records read
};

// Where the drawing's bytes come from, a block at a time: an open file, or
// a copy kept of a pipe.
class byte_source {
 public:
  virtual ~byte_source() = default;
  virtual os::read_result read(char* into, std::size_t n) = 0;
  // The system's error number of the failed read.
  virtual int error() const = 0;
};

// Reads from where the source stands to its end, in blocks.
drawing_read read_drawing(byte_source& source, record_sink& sink);
