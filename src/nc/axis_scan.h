// Axis-word scan: walks one NC line for its "X", "Y" and "Z" words and sets
// the current point from them.
#pragma once

#include <cstddef>
#include <string_view>

#include "conversion_state.h"

// Numbers without a "." in their run are in thousandths.
constexpr float implied_divisor = 1000.0f;

// Reads the decimal number at the front of a run: blanks, at most one sign,
// then digits with at most one "."; the rest of the text is ignored. No digit
// gives zero, negative after a "-". The value is correctly rounded to single
// precision; beyond its range it is the largest finite float of its sign.
// readable_after bytes behind the text may be read (never used), which
// lets the digits be read eight at a time.
float read_number_text(std::string_view text, std::size_t readable_after = 0);

// Walks the line once from the left. Every axis letter the walk meets sets
// pfil; the number text behind it overwrites xx, yy or zz. Nothing else of
// the state changes. The line is one NC line as read_nc_line hands it on;
// readable_after bytes behind it may be read (never used), which lets
// numbers be read eight characters at a time up to the line's end.
void scan_axis_words(std::string_view line, conversion_state& s, std::size_t readable_after = 0);
