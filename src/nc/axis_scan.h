// Axis-word scan: walks one NC line for its "X", "Y" and "Z" words and sets
// the current point from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "conversion_state.h"
#include "nc/number_reading.h"  // number_text, implied_divisor

// Walks the line once from the left. Every axis letter the walk meets sets
// pfil; the number text behind it overwrites xx, yy or zz. Nothing else of
// the state changes. The line is one NC line as read_nc_line hands it on;
// readable_after bytes behind it may be read (never used), which lets
// numbers be read eight characters at a time up to the line's end.
void scan_axis_words(std::string_view line, conversion_state& s, std::size_t readable_after = 0);

// The walk of a line that comes in pieces, between one piece and the next.
struct axis_walk {
  bool in_line = false;   // a piece of the current line has been walked
  bool stopped = false;   // the walk met a NUL: the rest of the line is stepped over
  char letter = 0;        // the axis letter whose run reached the end of the last piece, or 0
  bool chkpt = false;     // that run holds a "."
  number_text number;     // its number text so far
};

// Walks one piece of a line from where the walk of the pieces before it
// stopped, as scan_axis_words walks the whole line: the same axis words
// set the same coordinates and pfil, wherever the line is cut. The last
// piece ends with the line's line feed; the caller then starts the next
// line with a fresh walk. readable_after as for scan_axis_words.
void scan_axis_words(std::string_view piece, axis_walk& w, conversion_state& s, std::size_t readable_after = 0);

// The value the walk gives the axis word whose letter stands at `letter`,
// where the word's run ends before readable_end, up to which bytes may be
// read: for the usual-line scan (nc/usual_lines.h), which reads the word
// as the walk would without walking.
float axis_word_value(const char* letter, const char* readable_end);
