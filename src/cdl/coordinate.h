// Coordinate text: the exact three-decimal form of a stored float,
// rounded half to even.
#pragma once

#include <cstddef>

// Longest text: a sign, 39 integer digits (the largest float), ".", three decimals.
constexpr std::size_t coordinate_text_max = 1 + 39 + 1 + 3;

// Writes the coordinate text of v to out (at least coordinate_text_max bytes)
// and returns its length. The sign comes from the sign bit, so -0 gives
// "-0.000". Below 10^18 every digit is exact; from there on the integer part
// keeps 18 significant digits and is filled up with zeros. v is finite.
std::size_t format_coordinate(float v, char* out);

// The same text written at two places at once, each with room for
// coordinate_text_max bytes: a new coordinate goes into its record and
// into the record writer's cache without being read back, for a read of
// text just written in pieces waits for the pieces.
std::size_t format_coordinate(float v, char* out, char* copy);
