// The number reading's calls: a number text read whole, the long or
// out-of-range text read by std::from_chars, and the value of a number
// text that came in pieces.
#include "nc/number_reading.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "nc/white_space.h"

// The digits [first, last) with at most one "." read by std::from_chars,
// which rounds correctly; out of range gives the largest float when an
// integer part of 1 or more overflowed, 0 when anything else underflowed.
float number_reading::read_digits_exactly(const char* first, const char* last) {
  float value = 0.0f;
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    bool integer_part = false;
    for (const char* p = first; p < last && *p != '.'; ++p) integer_part |= *p != '0';
    value = integer_part ? std::numeric_limits<float>::max() : 0.0f;
  }
  return value;
}

float read_number_text(std::string_view text, std::size_t readable_after) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && is_white_space(*p)) ++p;
  float value;
  bool point;
  number_reading::read_number(p, end, static_cast<std::size_t>(end - p) + readable_after, value, point);
  return value;
}

float value_of(const number_text& n) {
  float v = 0.0f;  // no significant digit: zero of the number's sign
  if (n.kept > 0) {
    // 0.ddd...e<E>, a 1 behind the kept digits standing for every non-zero
    // digit dropped, read by from_chars, which rounds correctly.
    char text[2 + kept_digits + 1 + 1 + 20];
    char* t = text;
    *t++ = '0';
    *t++ = '.';
    std::memcpy(t, n.digits, static_cast<std::size_t>(n.kept));
    t += n.kept;
    if (n.dropped_non_zero) *t++ = '1';
    *t++ = 'e';
    const std::int64_t e = n.integer_digits > 0 ? n.integer_digits : -n.leading_zeros;
    t = std::to_chars(t, text + sizeof text, e).ptr;
    auto [ptr, ec] = std::from_chars(text, t, v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) v = n.integer_digits > 0 ? std::numeric_limits<float>::max() : 0.0f;
  }
  return n.negative ? -v : v;
}
