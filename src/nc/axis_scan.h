// Axis-word scan: walks one NC line for its "X", "Y" and "Z" words and sets
// the current point from them.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The significant digits of a number text kept when it comes in pieces.
// Every value at which the rounding to single precision changes (a point
// halfway between two floats, the finest being k * 2^-150 with k < 2^25)
// has at most 113 significant digits, and so lies on the same side of the
// kept digits followed by a 1 as of the whole text, whenever a non-zero
// digit follows them.
constexpr int kept_digits = 113;

// A number text read one character at a time, keeping only what decides
// its value: the sign, where the point stands, the first kept_digits
// significant digits and whether a non-zero digit follows them.
struct number_text {
  enum class phase : std::uint8_t { blanks, digits, done };
  phase at = phase::blanks;       // blanks: a sign may come; done: the reading stopped
  bool negative = false;
  bool point = false;             // the number's "." was read
  bool dropped_non_zero = false;  // a non-zero digit behind the kept ones
  int kept = 0;                   // significant digits kept in `digits`
  std::int64_t integer_digits = 0;  // significant digits in front of the point
  std::int64_t leading_zeros = 0;   // zeros behind the point in front of the first significant digit
  char digits[kept_digits];
};

// The value read_number_text gives for the whole text.
float value_of(const number_text& n);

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
