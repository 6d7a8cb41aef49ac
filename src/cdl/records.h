// CDL drawing records: the VIEW header and one LINE record per drawn move,
// each ended by CR LF.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cdl/coordinate.h"
#include "cdl/drawing_file.h"
#include "cdl/record_form.h"
#include "conversion_state.h"

// The text last written for one axis and the float it stands for. A move
// starts where the previous one ended, and most NC lines change one or two
// axes, so most coordinates of a record are texts already made.
struct coordinate_text {
  std::uint32_t bits = 0x7FC00000;  // a NaN: no finite coordinate matches it
  std::size_t length = 0;
  char text[coordinate_text_max] = {};
};

// The latest texts of x, y and z, owned by the run like its state.
struct point_texts {
  coordinate_text x, y, z;
};

// The fixed header, written once before any NC line is read.
void write_view_record(drawing_file& gg);

// The record rule for the NC line just scanned: a LINE record from the
// previous point to the current point when the line held an axis letter and
// is not the first line of the file. Reads the state, changes nothing of it;
// texts keeps what it formats for the next record.
void write_segment_for_line(drawing_file& gg, const conversion_state& s, point_texts& texts);
