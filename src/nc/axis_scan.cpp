// Axis-word scan: the walk over one NC line and the reading of its numbers.
#include "nc/axis_scan.h"

#include <charconv>
#include <cstddef>
#include <limits>

namespace {

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

bool is_blank(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// A run takes digits, ".", signs, blanks and the axis letter itself.
bool is_run_char(char ch, char letter) {
  return is_digit(ch) || ch == '.' || ch == '-' || ch == '+' || ch == ' ' || ch == letter;
}

// Takes the axis word whose letter stands at line[j] and returns the
// position of the run's ending character.
std::size_t take_axis_word(std::string_view line, std::size_t j, float& coordinate,
                           std::int16_t& pfil) {
  const char letter = line[j];
  pfil = 1;  // also for an empty run
  std::size_t begin = j + 1, end = begin;
  std::int16_t chkpt = 0;  // 1 once the run has taken a "."
  while (end < line.size() && is_run_char(line[end], letter)) {
    chkpt |= line[end] == '.';
    ++end;
  }
  float d = read_number_text(line.substr(begin, end - begin));
  if (chkpt == 0) d /= implied_divisor;  // the rounded value is divided, then rounded again
  coordinate = d;
  return end;
}

}  // namespace

float read_number_text(std::string_view text) {
  std::size_t p = 0;
  while (p < text.size() && is_blank(text[p])) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';

  // Digits with at most one point; from_chars gets exactly this span, so it
  // never sees a sign, an exponent or a second point.
  const std::size_t first = p;
  bool point = false, digits = false, integer_part = false;
  for (; p < text.size(); ++p) {
    char ch = text[p];
    if (is_digit(ch)) {
      digits = true;
      integer_part |= !point && ch != '0';
    } else if (ch == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  float value = 0.0f;
  if (digits) {
    auto [ptr, ec] = std::from_chars(text.data() + first, text.data() + p, value,
                                     std::chars_format::fixed);
    // Out of range leaves value untouched: an integer part of 1 or more
    // overflowed, anything else underflowed.
    if (ec == std::errc::result_out_of_range)
      value = integer_part ? std::numeric_limits<float>::max() : 0.0f;
  }
  return negative ? -value : value;
}

void scan_axis_words(std::string_view line, conversion_state& s) {
  // Each position is tested for X, then Y, then Z, without going back: a
  // letter that ends a run is taken only when it comes later in that order,
  // and the step past it means it is never tested as a NUL.
  for (std::size_t j = 0; j < line.size() && line[j] != '\0'; ++j) {
    if (line[j] == 'X') j = take_axis_word(line, j, s.xx, s.pfil);
    if (j < line.size() && line[j] == 'Y') j = take_axis_word(line, j, s.yy, s.pfil);
    if (j < line.size() && line[j] == 'Z') j = take_axis_word(line, j, s.zz, s.pfil);
  }
}
