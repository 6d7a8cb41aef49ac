// The reference coordinate text that format_coordinate is judged by, built
// without its integer path: below 10^18 the C library's exact "%.3f" of the
// widened value; from 10^18 on the float's exact integer by long
// multiplication in base 10^9, rounded at its 18th significant digit (half
// to even), the rest of the integer part zeros.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cdl/coordinate.h"

namespace reference {

// The decimal digits of |v|, which must be a whole number of 2^24 or more.
// Returns their count.
inline std::size_t exact_integer_digits(float v, char* out) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  const int e = static_cast<int>((bits >> 23) & 0xFF) - 150;
  std::array<std::uint64_t, 6> limbs{(bits & 0x7FFFFF) | 0x800000};  // base 10^9, low first
  std::size_t used = 1;
  for (int left = e; left > 0;) {
    const int k = left < 30 ? left : 30;
    left -= k;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < used; ++i) {
      const std::uint64_t t = (limbs[i] << k) + carry;
      limbs[i] = t % 1'000'000'000;
      carry = t / 1'000'000'000;
    }
    while (carry != 0) {
      limbs[used++] = carry % 1'000'000'000;
      carry /= 1'000'000'000;
    }
  }
  int n = std::snprintf(out, 16, "%llu", static_cast<unsigned long long>(limbs[used - 1]));
  for (std::size_t i = used - 1; i-- > 0;)
    n += std::snprintf(out + n, 16, "%09llu", static_cast<unsigned long long>(limbs[i]));
  return static_cast<std::size_t>(n);
}

// Keeps the first 18 of n >= 19 digits, rounded half to even at the 18th,
// and turns the rest into zeros. Returns the new count (n + 1 on a carry
// out of the first digit).
inline std::size_t round_at_18th_digit(char* d, std::size_t n) {
  bool rest_nonzero = false;
  for (std::size_t k = 19; k < n; ++k) rest_nonzero |= d[k] != '0';
  const bool odd = (d[17] - '0') % 2 != 0;
  const bool up = d[18] > '5' || (d[18] == '5' && (rest_nonzero || odd));
  std::memset(d + 18, '0', n - 18);
  if (!up) return n;
  std::size_t k = 18;
  while (k > 0 && d[k - 1] == '9') d[--k] = '0';
  if (k > 0) {
    ++d[k - 1];
    return n;
  }
  std::memmove(d + 1, d, n);
  d[0] = '1';
  return n + 1;
}

// The coordinate text of v into out (room for coordinate_text_max + 8 bytes);
// returns its length.
inline std::size_t coordinate(float v, char* out) {
  const double d = static_cast<double>(v);
  if (std::fabs(d) < 1e18) return static_cast<std::size_t>(std::snprintf(out, coordinate_text_max + 1, "%.3f", d));
  char* p = out;
  if (std::signbit(v)) *p++ = '-';
  std::size_t n = round_at_18th_digit(p, exact_integer_digits(v, p));
  std::memcpy(p + n, ".000", 5);
  return static_cast<std::size_t>(p - out) + n + 4;
}

inline std::string coordinate(float v) {
  char text[coordinate_text_max + 8];
  return std::string(text, coordinate(v, text));
}

}  // namespace reference
