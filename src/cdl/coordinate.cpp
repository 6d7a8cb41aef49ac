// Coordinate text: integer arithmetic on the float's significand and
// exponent, so the digits come from the exact stored value.
#include "cdl/coordinate.h"

#include "byte_order.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

constexpr u64 significant_digits_limit = 1'000'000'000'000'000'000u;  // 10^18

// "00" to "99": two digits a step, so a number takes half the divisions.
constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void put_pair(char* out, u32 n) { std::memcpy(out, digit_pairs + 2 * n, 2); }

int decimal_length(u64 n) {
  int k = 1;
  for (u64 limit = 10; n >= limit && k < 20; limit *= 10) ++k;
  return k;
}

// Writes n in decimal at out and returns the end.
char* put_decimal(char* out, u64 n) {
  char* end = out + decimal_length(n);
  char* p = end;
  while (n >= 100) {
    p -= 2;
    put_pair(p, static_cast<u32>(n % 100));
    n /= 100;
  }
  if (n >= 10) {
    p -= 2;
    put_pair(p, static_cast<u32>(n));
  } else {
    *--p = static_cast<char>('0' + n);
  }
  return end;
}

// The eight decimal digits of n < 10^8 as ASCII, leading zeros included,
// the first digit in the lowest byte; the plain equivalent writes n % 10
// into byte 7 and divides n by 10, eight times. Here the two halves of
// four digits stand in the two 32-bit lanes of a word, then the two pairs
// of each half in 16-bit lanes, then the two digits of each pair in bytes,
// each step splitting every lane at once. Each lane is divided by 100 or
// 10 as a multiplication and a shift, as compilers divide by a constant:
// x * 10486 >> 20 is x / 100 for every x below 10^4, and x * 103 >> 10 is
// x / 10 for every x below 100; the remainder is x - 100 * quotient. The
// same splitting of a word into digits in lanes is found in public
// write-ups on fast integer printing.
u64 eight_digits(u32 n) {
  const u64 halves = (n / 10000) | (u64{n % 10000} << 32);
  const u64 hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007Fu;
  const u64 pairs = hundreds | ((halves - hundreds * 100) << 16);
  const u64 tens = ((pairs * 103) >> 10) & 0x000F000F000F000Fu;
  const u64 digits = tens | ((pairs - tens * 10) << 8);
  return digits + 0x3030303030303030u;
}

// The text ".000" at out: four bytes, the point first.
void put_no_thousandths(char* out) {
  const std::uint32_t word = coordinate_tables::thousandths[0];
  for (int k = 0; k < 4; ++k) out[k] = static_cast<char>(word >> (8 * k));
}

// round(n / 2^shift), an exact tie going to the even quotient; shift >= 1.
u64 shift_round_even(u64 n, int shift) {
  u64 q = n >> shift;
  u64 rem = n & ((u64{1} << shift) - 1);
  u64 half = u64{1} << (shift - 1);
  // Round up when above the half, or on the half when the quotient is odd
  // (half to even); as arithmetic, since the processor could not foresee
  // the branch.
  return q + ((rem > half) | ((rem == half) & (q & 1)));
}

// The integers from 2^23 up, m * 2^e with m < 2^24 and e <= 104, are below
// 2^128. Where the compiler has a 128-bit integer they are held in one;
// elsewhere (32-bit systems) in four 32-bit limbs, with the same digits.
#if defined(__SIZEOF_INT128__) && !defined(NC2CDL_NO_INT128)

__extension__ typedef unsigned __int128 u128;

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
  std::memset(out, '0', static_cast<std::size_t>(zeros));
  return out + zeros;
}

char* put_whole_number(char* p, u64 m, int e) {
  const u128 n = static_cast<u128>(m) << e;
  return n < significant_digits_limit ? put_decimal(p, static_cast<u64>(n)) : put_large_integer(p, n);
}

#else

// A number below 2^128 in 32-bit limbs, the lowest first.
struct limbs128 {
  u32 limb[4] = {};

  bool fits_64_bits() const { return (limb[2] | limb[3]) == 0; }
  u64 low_64_bits() const { return limb[0] | (u64{limb[1]} << 32); }

  // Divides by 10 in place and returns the remainder.
  u32 divide_by_10() {
    u64 rest = 0;
    for (int k = 3; k >= 0; --k) {
      const u64 part = (rest << 32) | limb[k];
      limb[k] = static_cast<u32>(part / 10);
      rest = part % 10;
    }
    return static_cast<u32>(rest);
  }
};

limbs128 shifted_left(u64 m, int e) {
  limbs128 n;
  const int whole = e / 32, bits = e % 32;
  // m < 2^24 fits in two limbs after a shift of fewer than 32 bits.
  const u64 low = m << bits;
  n.limb[whole] = static_cast<u32>(low);
  if (whole + 1 < 4) n.limb[whole + 1] = static_cast<u32>(low >> 32);
  return n;
}

// As above, a digit at a time: the digits dropped behind the 18th decide
// the rounding by the first of them and whether any after it is not zero.
char* put_whole_number(char* p, u64 m, int e) {
  limbs128 n = shifted_left(m, e);
  if (n.fits_64_bits() && n.low_64_bits() < significant_digits_limit) return put_decimal(p, n.low_64_bits());
  int zeros = 0;
  u32 first_dropped = 0;
  bool rest_non_zero = false;
  while (!n.fits_64_bits() || n.low_64_bits() >= significant_digits_limit) {
    rest_non_zero |= first_dropped != 0;
    first_dropped = n.divide_by_10();
    ++zeros;
  }
  u64 q = n.low_64_bits();
  if (first_dropped > 5 || (first_dropped == 5 && (rest_non_zero || (q & 1) != 0))) ++q;
  p = put_decimal(p, q);
  std::memset(p, '0', static_cast<std::size_t>(zeros));
  return p + zeros;
}

#endif

// The text of a float of 2^23 or more, which is an integer. Rare in a
// drawing, so kept out of the usual path.
[[gnu::noinline]] char* put_integer_value(char* p, u64 m, int e) {
  p = put_whole_number(p, m, e);
  put_no_thousandths(p);
  return p + 4;
}

// The text of v at out, and at copy when it is not out: a sign, the
// integer part and the thousandths, each one store (or a copy of the rare
// long text).
template <bool two_places>
std::size_t coordinate_text(float v, char* out, char* copy) {
  const auto bits = std::bit_cast<u32>(v);
  const auto biased = static_cast<int>((bits >> 23) & 0xFF);
  const u64 fraction = bits & 0x7FFFFF;
  // v = m * 2^e exactly; subnormals have no hidden bit.
  const u64 m = biased == 0 ? fraction : fraction | (u64{1} << 23);
  const int e = biased == 0 ? -149 : biased - 150;
  const auto negative = static_cast<std::size_t>(bits >> 31);

  if (e >= 0) [[unlikely]] {
    *out = '-';
    const auto n = static_cast<std::size_t>(put_integer_value(out + negative, m, e) - out);
    if constexpr (two_places) std::memcpy(copy, out, n);
    return n;
  }

  // Thousandths: R = round(m * 1000 / 2^-e), taken apart as the integer
  // part of v and the rounded thousandths of its fraction. The integer
  // part times 1000 is even, so the tie goes by the thousandths alone; they
  // may round up to 1000, which carries. From a shift of 35 on, m * 1000 <
  // 2^34 makes the quotient less than one half and R is 0. The integer
  // part is below 2^23, so it has at most 7 digits.
  const int shift = -e;
  u32 integer = 0, thousandths = 0;
  if (shift < 35) {
    integer = static_cast<u32>(m >> shift);
    thousandths = static_cast<u32>(shift_round_even((m & ((u64{1} << shift) - 1)) * 1000, shift));
    if (thousandths == 1000) {
      ++integer;
      thousandths = 0;
    }
  }
  // Below 1000, the text from the tables, in one word; else the eight
  // digits without their leading zeros (all but the last digit), in one
  // eight-byte store, its first character lowest, then the thousandths.
  if (integer < 1000) [[likely]] {
    const short_coordinate_text t = short_text(integer, thousandths, negative != 0);
    store_lowest_byte_first(out, t.word);
    if constexpr (two_places) store_lowest_byte_first(copy, t.word);
    return t.length;
  }
  const u64 word = eight_digits(integer);
  // Leading zero digits are the low zero bytes of word - "00000000"
  // (the first digit is lowest); the top bit set keeps the last digit
  // whatever the others are, so that at most seven are cut.
  const int zeros = std::countr_zero((word - 0x3030303030303030u) | (u64{1} << 63)) / 8;
  const u64 integer_text = word >> (8 * zeros);
  const auto integer_length = static_cast<std::size_t>(8 - zeros);
  const u64 fraction_text = coordinate_tables::thousandths[thousandths];
  const auto put = [&](char* p) {
    *p = '-';
    p += negative;
    store_lowest_byte_first(p, integer_text);
    // The thousandths behind the digits, as the low half of a word whose
    // zeros go into the room behind the text.
    store_lowest_byte_first(p + integer_length, fraction_text);
  };
  put(out);
  if constexpr (two_places) put(copy);
  return negative + integer_length + 4;
}

}  // namespace

std::size_t format_coordinate(float v, char* out) { return coordinate_text<false>(v, out, out); }

std::size_t format_coordinate(float v, char* out, char* copy) { return coordinate_text<true>(v, out, copy); }
