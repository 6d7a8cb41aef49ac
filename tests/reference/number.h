// The reference reading of a number text that read_number_text and the
// axis words are judged by, built on the C library's correctly rounding
// strtof and sharing no code with the program.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

namespace reference {

inline bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// The number at the front of a text: white space as the C library skips it
// (space, tab, line feed, vertical tab, form feed, CR; the run of an axis
// word can hold only spaces of these), at most one sign, then digits with at
// most one "."; no digit gives zero of the sign's kind. Beyond the
// single-precision range the value is the largest float of its sign.
inline float read_number(std::string_view text) {
  std::size_t p = 0;
  while (p < text.size() && std::string_view(" \t\n\v\f\r").find(text[p]) != std::string_view::npos) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  std::string decimal;
  bool point = false, digit = false;
  for (; p < text.size(); ++p) {
    if (is_digit(text[p])) {
      digit = true;
    } else if (text[p] == '.' && !point) {
      point = true;
    } else {
      break;
    }
    decimal.push_back(text[p]);
  }
  if (!digit) return negative ? -0.0f : 0.0f;
  float value = std::strtof(decimal.c_str(), nullptr);
  if (std::isinf(value)) value = FLT_MAX;
  return negative ? -value : value;
}

}  // namespace reference
