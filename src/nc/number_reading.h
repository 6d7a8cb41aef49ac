// The reading of a number text as the walk reads it: at most one sign,
// then digits with at most one ".", correctly rounded to single precision;
// whole, eight digits at a time where the bytes are there, or one
// character at a time where a line comes in pieces.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_order.h"

// Numbers without a "." in their run are in thousandths.
constexpr float implied_divisor = 1000.0f;

// Reads the decimal number at the front of a run: blanks, at most one sign,
// then digits with at most one "."; the rest of the text is ignored. No digit
// gives zero, negative after a "-". The value is correctly rounded to single
// precision; beyond its range it is the largest finite float of its sign.
// readable_after bytes behind the text may be read (never used), which
// lets the digits be read eight at a time.
float read_number_text(std::string_view text, std::size_t readable_after = 0);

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

// The steps of the reading, inlined where the walk reads its numbers.

namespace number_reading {


using u64 = std::uint64_t;

inline constexpr u64 exact_float_integers = u64{1} << 24;  // every integer up to here is a float
// For a numerator of at most 2^24 and at most ten decimals, the product
// with the double nearest 10^-d, rounded to single precision, is the
// correctly rounded quotient by 10^d (checked for every such pair), and a
// multiplication takes a fraction of a division's time.
inline constexpr double inverse_powers_of_ten[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10};

// The digits [first, last) with at most one "." read by std::from_chars,
// which rounds correctly; out of range gives the largest float when an
// integer part of 1 or more overflowed, 0 when anything else underflowed.
// Out of line: the rare long text.
float read_digits_exactly(const char* first, const char* last);

// Where a number's digits end and what they are.
struct digit_span {
  const char* end;    // just past the number text
  const char* point;  // where its "." stands, or null
  u64 w;              // its digits as an integer, when count <= 19
  int count;          // digits taken
  int decimals;       // digits after the point
};

// The digits with at most one "." from p on, one character at a time.
inline digit_span scan_digits(const char* p, const char* end) {
  const char* const first = p;
  const char* point = nullptr;
  u64 w = 0;
  // One loop for both sides of the point: its end is the one branch per
  // number that the processor cannot foresee.
  for (; p < end; ++p) {
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(*p) - '0');
    if (digit < 10) {
      w = 10 * w + digit;
    } else if (*p == '.' && point == nullptr) {
      point = p;
    } else {
      break;
    }
  }
  const int decimals = point == nullptr ? 0 : static_cast<int>(p - point - 1);
  return {p, point, w, static_cast<int>(p - first) - (point != nullptr), decimals};
}

// Digits in a word, eight bytes the first lowest. A byte is a digit when
// it is 0 to 9 after "0" is taken off (t below, by an exclusive or, which
// on "0" to "9" is the subtraction); a byte above 9 sets its top bit in
// (t + 0x76) | t (10 + 0x76 = 0x80), and so does a byte of 0x80 or more.
// A carry out of a byte can only spoil the bytes after the first one that
// is not a digit, which do not count.
inline constexpr u64 zeros = 0x3030303030303030u;

// How many digits the eight bytes of t (the word minus "0"s) begin with:
// as counting bytes from the first while each is below 10.
[[gnu::always_inline]] inline int leading_digits(u64 t) {
  const u64 not_digit = ((t + 0x7676767676767676u) | t) & 0x8080808080808080u;
  return not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
}

// The value of the first `count` digits of t (0 to 8), as w = 10 * w +
// digit for each of them. They are moved to the top bytes with zeros in
// front (two shifts, so that 0 digits shift all out), then combined in
// pairs, fours and eights by multiplication, as in the "SIMD within a
// register" parsing of eight digits found in public write-ups on fast
// number parsing: v * 10 + (v >> 8) puts 10 * a + b of each pair in its
// first byte, and one multiplication each weighs pairs 0 and 2, and 1 and
// 3, summed in bits 32 to 63 (the same steps as thousandths_of in
// nc/usual_word.h, which explains them at length).
[[gnu::always_inline]] inline u64 digits_value(u64 t, int count) {
  const int gap = 4 * (8 - count);
  u64 v = (t << gap) << gap;
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFu) * (100 + (u64{1000000} << 32))) +
       (((v >> 16) & 0x000000FF000000FFu) * (1 + (u64{10000} << 32)))) >> 32;
  return v & 0xFFFFFFFFu;
}

// The same as scan_digits, sixteen characters at once, for the usual
// number of at most eight digits with its point: the point is taken out
// of the bytes, and the digits on both sides of it are one integer.
// Reads 16 bytes from p, which must be there, but takes nothing from end
// on.
[[gnu::always_inline]] inline digit_span scan_digits_wide(const char* p, const char* end) {
  const u64 a = load_lowest_byte_first(p) ^ zeros, b = load_lowest_byte_first(p + 8) ^ zeros;
  const auto left = static_cast<int>(std::min<std::ptrdiff_t>(end - p, 16));
  const int whole = leading_digits(a);
  if (whole == 8) return scan_digits(p, end);
  if (whole >= left || p[whole] != '.') {
    const int count = std::min(whole, left);
    return {p + count, nullptr, digits_value(a, count), count, 0};
  }
  // The point at `whole` taken out: the bytes behind it move down by one,
  // the first of b into the top byte.
  const u64 below = a & ((u64{1} << (8 * whole)) - 1);
  const u64 merged = below | (((a >> (8 * whole)) >> 8) << (8 * whole)) | (b << 56);
  int count = leading_digits(merged);
  if (count == 8 && static_cast<unsigned>(static_cast<unsigned char>(p[9]) - '0') < 10) return scan_digits(p, end);
  count = std::min(count, left - 1);  // the point is one of the characters left
  return {p + count + 1, p + whole, digits_value(merged, count), count, count - whole};
}

// Reads at most one sign, then digits with at most one "." from p on, and
// returns where the number text ends; `readable` bytes from p on may be
// read, however far end is. An integer without decimals converts with one
// correct rounding (and dividing it by 1 changes nothing); with decimals,
// when the integer and its power of ten are both exact floats, the one
// rounding of the division is correct. Anything else goes to from_chars.
// point_taken tells whether the number took a ".". Inlined into the walk:
// a call for every number costs more than the reading of most numbers.
[[gnu::always_inline]] inline const char* read_number(const char* p, const char* end, std::size_t readable,
                                                      float& value, bool& point_taken) {
  bool negative = false;
  if (p < end) {
    // Without a branch on the sign, which changes from number to number.
    const char c = *p;
    negative = c == '-';
    const bool sign = negative | (c == '+');
    p += sign;
    readable -= sign;
  }
  const digit_span d = readable >= 16 ? scan_digits_wide(p, end) : scan_digits(p, end);

  // No digit leaves w at 0, which gives the zero it should.
  float v;
  if (d.count <= 18 && d.decimals == 0)
    v = static_cast<float>(static_cast<std::int64_t>(d.w));
  else if (d.count <= 18 && d.decimals <= 10 && d.w <= exact_float_integers)
    v = static_cast<float>(static_cast<double>(d.w) * inverse_powers_of_ten[d.decimals]);
  else
    v = read_digits_exactly(p, d.end);
  // negative ? -v : v, as the sign bit set without a branch: the sign is
  // one the processor could not foresee.
  value = std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) ^ (std::uint32_t{negative} << 31));
  point_taken = d.point != nullptr;
  return d.end;
}

// One character of a run into its number text, as read_number reads it:
// blanks, at most one sign, then digits with at most one ".".
inline void take_number_char(number_text& n, char ch) {
  switch (n.at) {
    case number_text::phase::blanks:
      if (ch == ' ') return;
      n.at = number_text::phase::digits;
      if (ch == '-' || ch == '+') {
        n.negative = ch == '-';
        return;
      }
      [[fallthrough]];
    case number_text::phase::digits: {
      const auto digit = static_cast<unsigned>(static_cast<unsigned char>(ch) - '0');
      if (digit < 10) {
        if (n.kept == 0 && digit == 0) {
          n.leading_zeros += n.point;  // a zero in front of the point is no digit at all
          return;
        }
        if (n.kept < kept_digits) {
          n.digits[n.kept++] = ch;
        } else {
          n.dropped_non_zero |= digit != 0;
        }
        n.integer_digits += !n.point;
      } else if (ch == '.' && !n.point) {
        n.point = true;
      } else {
        n.at = number_text::phase::done;
      }
      return;
    }
    case number_text::phase::done:
      return;
  }
}

}  // namespace number_reading
