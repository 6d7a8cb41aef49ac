// Coordinate text: integer arithmetic on the float's significand and
// exponent, so the digits come from the exact stored value.
#include "cdl/coordinate.h"

#include <bit>
#include <cstdint>

namespace {

using u64 = std::uint64_t;
__extension__ typedef unsigned __int128 u128;  // GCC and Clang both have it

constexpr u64 significant_digits_limit = 1'000'000'000'000'000'000u;  // 10^18

// Writes n in decimal at out and returns the end.
char* put_decimal(char* out, u64 n) {
  char digits[20];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (k > 0) *out++ = digits[--k];
  return out;
}

// round(n / 2^shift), an exact tie going to the even quotient; shift >= 1.
u64 shift_round_even(u64 n, int shift) {
  u64 q = n >> shift;
  u64 rem = n & ((u64{1} << shift) - 1);
  u64 half = u64{1} << (shift - 1);
  if (rem > half || (rem == half && (q & 1) != 0)) ++q;
  return q;
}

// An integer of 10^18 or more: its first 18 significant digits, rounded at
// the 18th (half to even), then zeros for the rest of the integer part.
char* put_large_integer(char* out, u128 n) {
  int zeros = 0;
  u128 scale = 1;
  while (n / scale >= significant_digits_limit) {
    scale *= 10;
    ++zeros;
  }
  u128 q = n / scale, rem = n % scale, half = scale / 2;
  if (rem > half || (rem == half && (q & 1) != 0)) ++q;
  out = put_decimal(out, static_cast<u64>(q));
  for (int k = 0; k < zeros; ++k) *out++ = '0';
  return out;
}

}  // namespace

std::size_t format_coordinate(float v, char* out) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  const auto biased = static_cast<int>((bits >> 23) & 0xFF);
  const u64 fraction = bits & 0x7FFFFF;
  // v = m * 2^e exactly; subnormals have no hidden bit.
  const u64 m = biased == 0 ? fraction : fraction | (u64{1} << 23);
  const int e = biased == 0 ? -149 : biased - 150;

  char* p = out;
  if (bits >> 31) *p++ = '-';
  if (e >= 0) {
    // An integer; at most 2^128, so it fits 128 bits.
    const u128 n = static_cast<u128>(m) << e;
    p = n < significant_digits_limit ? put_decimal(p, static_cast<u64>(n)) : put_large_integer(p, n);
    *p++ = '.';
    *p++ = '0';
    *p++ = '0';
    *p++ = '0';
    return static_cast<std::size_t>(p - out);
  }

  // Thousandths: R = round(m * 1000 / 2^-e). m * 1000 < 2^34, so from a
  // shift of 35 on the quotient is below one half and R is 0.
  const int shift = -e;
  const u64 r = shift >= 35 ? 0 : shift_round_even(m * 1000, shift);
  p = put_decimal(p, r / 1000);
  const u64 thousandths = r % 1000;
  *p++ = '.';
  *p++ = static_cast<char>('0' + thousandths / 100);
  *p++ = static_cast<char>('0' + thousandths / 10 % 10);
  *p++ = static_cast<char>('0' + thousandths % 10);
  return static_cast<std::size_t>(p - out);
}
