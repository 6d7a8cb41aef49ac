// Reading one record of a drawing, strictly in the form nc2cdl writes it:
// the VIEW record first, then LINE records. A record in the writer's own
// form is read by a fast path made for it; anything else is checked field
// by field, which finds the fault and the field it lies in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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
};

// Where a reading stopped, and why.
struct record_check {
  record_fault fault = record_fault::none;
  std::uint64_t line = 0;  // 1 for the first line
  int field = 0;           // the field at fault; for missing_fields the count found
};

// No record, the longest coordinates included, comes near this; a line
// (its CR included, its LF not) may be one byte longer.
inline constexpr std::size_t longest_record = 1024;

// A LINE record at `p` in the form the writer gives it, with at most 15
// digits to each coordinate, through its line end (CR LF or LF): the
// segment, and the first byte after the line. nullptr for any other text,
// which check_record then judges.
const char* read_line_record(const char* p, const char* end, line_segment& s);

// The check of line `line`, its line end taken off: the VIEW record for
// line 1, else a LINE record, which is given to `s` when it is one.
record_check check_record(std::string_view text, std::uint64_t line, line_segment& s);

// The fault in words, after "line N: ".
std::string fault_text(const record_check& c);
