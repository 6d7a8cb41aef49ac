// Axis-word scan: walks one NC line for its "X", "Y" and "Z" words and sets
// the current point from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "conversion_state.h"
#include "nc/byte_search.h"  // byte_masks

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

// The lines scan_common_lines took: for each, where it ends (behind its
// line feed), the axes it sets and the coordinates it sets them to; and
// for each axis the last word that set it.
//
// A coordinate comes as its drawing text wherever its number text tells
// that text for certain: at most three digits in front of its point and
// four behind it, or at most six digits without a point. The float that
// the walk reads from such a text is the one nearest its decimal value D
// (or, without a ".", nearest D = digits / 1000), so for |D| below 1000
// it lies within 2^-15 of D, and 1000 times it within 0.031 of 1000 D.
// With at most three decimals, 1000 D is a whole number, which is then
// what 1000 times the float rounds to; with four, 1000 D is a whole
// number and a tenth, which rounds the same way as the float unless its
// tenth is 5, where the float itself is weighed against D. The text shows
// those thousandths, with the sign of the number text. Where the integer
// digits have no leading zero and no carry goes past the third decimal,
// it is the number text's own bytes: the integer digits, the point, and
// the decimals cut or filled up to three, the third raised by one when a
// fourth of 6 to 9 is dropped. Every other coordinate comes as its float.
struct common_lines {
  static constexpr int most = 128;  // lines a scan takes at most
  int count = 0;
  const char* end[most];
  std::uint8_t axes[most];           // bit k: the line sets axis k (X, Y, Z); none: no axis letter
  std::uint64_t text[most][3];       // a coordinate's text, first character lowest
  std::uint8_t length[most][3];      // its length (at most 8); 0: the coordinate comes as its float
  float value[most][3];              // the coordinates that come as floats
  const char* last_word[3];          // the letter of the last word of each axis, or null
};

// The value the walk gives the axis word whose letter stands at `letter`,
// in a line that scan_common_lines took; bytes up to readable_end may be
// read.
float common_word_value(const char* letter, const char* readable_end);

// Scans the lines from p on, up to `most` of them, while each has the
// usual form, in which the walk takes every axis letter and reads each
// number to its end: the line is at most 64 bytes with its line feed,
// holds no NUL and no CR but one right before its line feed, and every
// run behind an axis letter is at most a sign, digits with at most one
// ".", and blanks, ended by a byte that is no run character, which when
// it is an axis letter comes later in X, Y, Z, and no axis letter comes
// twice. Each line sets the axes of its letters as scan_axis_words would.
// The scan stops before the first line of another form, at lim (the end
// of the block's whole lines), or where fewer than 64 bytes are readable
// (up to readable_end, at least lim + 16). Each byte of the lines is
// classified once, 64 bytes at a time.
void scan_common_lines(const char* p, const char* lim, const char* readable_end, common_lines& out);
// The same with the instructions of the build's baseline only, whatever
// the processor has beyond them, so that the tests check that form too.
void scan_common_lines_baseline(const char* p, const char* lim, const char* readable_end, common_lines& out);
