// CDL drawing records: the VIEW header and one LINE record per drawn move,
// each ended by CR LF.
#pragma once

#include "cdl/drawing_file.h"
#include "conversion_state.h"

constexpr int colour_odd_line = 10;  // record of an odd-numbered NC line
constexpr int colour_even_line = 5;  // record of an even-numbered NC line

// The fixed header, written once before any NC line is read.
void write_view_record(drawing_file& gg);

// One LINE record from start to end, unconditionally.
void write_line_record(drawing_file& gg, point start, point end, int colour);

// The record rule for the NC line just scanned: a LINE record from the
// previous point to the current point when the line held an axis letter and
// is not the first line of the file. Reads the state, changes nothing.
void write_segment_for_line(drawing_file& gg, const conversion_state& s);
