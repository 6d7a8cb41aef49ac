// Stage 2 of the usual-line scan: a word's coordinate from its number
// text, once stage 1 (nc/usual_lines.h) has found where the text starts,
// where it ends and where its point stands. The coordinate is handed on
// as its drawing text wherever the number text tells that text for
// certain, and else as the float the walk reads.
//
// Why the number text can tell the drawing text. The drawing shows a
// coordinate as its float rounded to thousandths (cdl/coordinate.h). Take
// a number text with at most three digits in front of its point and at
// most four behind it, or at most six digits and no point (which the walk
// reads as thousandths); call its decimal value D. The float the walk
// reads is the float nearest D (without a point: the integer, an exact
// float, divided by 1000 with one correct rounding), and below 1000
// floats lie at most 2^-14 apart, so the float is within 2^-15 of D and
// 1000 times it within 0.031 of 1000 D.
// - With at most three decimals, 1000 D is a whole number, and 1000 times
//   the float, 0.031 from it at most, rounds to it.
// - With four, 1000 D is a whole number and some tenths. A tenth of 0
//   to 0.4 or 0.6 to 0.9 lies more than 0.031 from the half, so 1000
//   times the float rounds the way 1000 D does. A tenth of 0.5 is a tie
//   that the float itself decides, weighed against D (thousandths_of).
// So the text shows those thousandths, with the sign of the number text.
// Where, moreover, the integer digits have no leading zero and no carry
// goes past the third decimal, the text is the number text's own bytes:
// the integer digits, the point, and the decimals cut or filled with "0"s
// to three, the third raised by one where a dropped fourth is 6 to 9.
// Every other coordinate is handed on as its float.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "byte_order.h"
#include "cdl/coordinate.h"  // the drawing text of a number of thousandths
#include "nc/axis_scan.h"    // the walk's value of a word

namespace usual_scan {

using u64 = std::uint64_t;

// "0" in each of eight bytes: a digit minus it is its value.
inline constexpr u64 zeros = 0x3030303030303030u;

// How to read a number text of up to 15 characters, given where its "."
// stands and its length: its value in ten-thousandths (thousandths_of) and,
// where it has one, its own drawing text (word_coordinate). All bytes are the
// number text's own, the first character lowest, eight from its first
// digit. See the worked example below the table.
struct alignas(128) digit_layout {  // a power of two: one shift to its place in the table
  // The value. The digits are moved up by `shift` bits so that they stand
  // at fixed bytes, masked with digit_mask to the digits (the point and
  // what lies behind the text cleared), combined in pairs (bytes 0 and 1,
  // 2 and 3, ...) and the pairs weighed: pair 0 by the high half of
  // weights_of_pairs_0_and_2, pair 2 by its low half, pair 1 by the high
  // half of weights_of_pairs_1_and_3, pair 3 by its low half.
  u64 digit_mask = 0;
  u64 weights_of_pairs_0_and_2 = 0, weights_of_pairs_1_and_3 = 0;
  int shift = 0;
  bool tells_thousandths = false;  // the digits tell the thousandths for certain
  // The own text: the bytes under kept_bytes with filled_zeros put behind
  // them, up to three decimals, own_text_length bytes in all. Where a
  // fourth decimal is dropped, under fourth_decimal: above five_in_fourth
  // it raises the third, under third_decimal, by one_in_third (a carry
  // where the third is nine_in_third, which makes the text not its own).
  // Where there is no fourth decimal, five_in_fourth is all ones and
  // nine_in_third 1, which no byte of the text matches.
  u64 kept_bytes = 0, filled_zeros = 0;
  u64 fourth_decimal = 0, five_in_fourth = ~u64{0}, one_in_third = 0;
  u64 third_decimal = 0, nine_in_third = 1;
  // The text is not its own where (bytes & not_own_mask) == not_own_value:
  // the first byte a "0" where two or three integer digits stand in front
  // of the point; always (0 == 0) where the layout has no own text; never
  // (0 == 1) for a single integer digit, whose "0" is the text's own.
  u64 not_own_mask = 0, not_own_value = 0;
  std::uint32_t own_text_length = 0;  // unsigned, as the length the text is handed on with
};

// Indexed by 16 * the point's place among the characters (15: no point,
// or one at 15 or beyond) + the length, at most 15. With a point, the
// integer digits end at byte 2 and the decimals start at byte 4, the point
// at byte 3 cleared: the pairs are hundreds and tens, units and 0, and
// the four decimals in two pairs, weighed as 10^5, 10^3, 10^2 and 1, which
// is integer * 10^4 + decimals. Without one, the digits end at byte 6 and
// byte 7 is 0: weighed as an integer of eight digits, 10^6, 10^4, 10^2
// and 1, it is ten times the number's thousandths.
//
// Worked example: "12.3456", length 7, point at 2 (decimals 4).
// - Value: shift 8 * (3 - 2) moves the bytes up by one, to 0 1 2 . 3 4 5 6;
//   the mask clears byte 3; the pairs are 01, 20, 34 and 56, and
//   1 * 10^5 + 20 * 10^3 + 34 * 10^2 + 56 = 123456 ten-thousandths.
// - Own text: kept_bytes keeps "12.345", the fourth decimal "6" is above
//   "5", so one_in_third raises the "5" to "6": "12.346", 6 bytes. The
//   third was no "9" (no carry) and the first byte no "0": the text is
//   its own. "012.3456" would not be (a leading zero), nor "12.3455" (a
//   tie) nor "12.3996" (a carry into the second decimal).
inline constexpr auto digit_layouts = [] {
  std::array<digit_layout, 256> table{};
  for (int point = 0; point < 16; ++point) {
    for (int length = 0; length < 16; ++length) {
      digit_layout& d = table[static_cast<std::size_t>(16 * point + length)];
      if (point == 15 && length <= 6) {
        d.shift = 8 * (7 - length);
        d.digit_mask = 0x00FFFFFFFFFFFFFFu;
        d.weights_of_pairs_0_and_2 = 100 + (u64{1000000} << 32);
        d.weights_of_pairs_1_and_3 = 1 + (u64{10000} << 32);
        d.tells_thousandths = true;
      } else if (point < length && point <= 3 && length - point - 1 <= 4) {
        const int decimals = length - point - 1;
        d.shift = 8 * (3 - point);
        d.digit_mask = 0x0000000000FFFFFFu | (((u64{1} << (8 * decimals)) - 1) << 32);
        d.weights_of_pairs_0_and_2 = 100 + (u64{100000} << 32);
        d.weights_of_pairs_1_and_3 = 1 + (u64{1000} << 32);
        d.tells_thousandths = true;
        if (point >= 1) {
          const int kept = decimals == 4 ? length - 1 : length;
          d.kept_bytes = (u64{1} << (8 * kept)) - 1;
          for (int k = kept; k < point + 4; ++k) d.filled_zeros |= u64{'0'} << (8 * k);
          if (decimals == 4) {
            const int at = 8 * (length - 1);
            d.fourth_decimal = u64{0xFF} << at;
            d.five_in_fourth = u64{'5'} << at;
            d.one_in_third = u64{1} << (at - 8);
            d.third_decimal = u64{0xFF} << (at - 8);
            d.nine_in_third = u64{'9'} << (at - 8);
          }
          d.own_text_length = static_cast<std::uint32_t>(point + 4);
          d.not_own_mask = point >= 2 ? 0xFF : 0;
          d.not_own_value = point >= 2 ? '0' : 1;
        }
      }
    }
  }
  return table;
}();

// The layout of a number text of `length` characters whose point stands
// at `point`, or at 15 when it has none or has it further back.
[[gnu::always_inline]] inline const digit_layout& layout_of(int length, int point) {
  return digit_layouts[static_cast<std::size_t>(16 * point + std::min(length, 15))];
}

// The thousandths, unsigned, that the drawing shows for the float the walk
// reads from the number text at t, laid out as d tells, when the digits
// tell them for certain; else false. Without a branch on the layout,
// which changes from number to number in a program (a point or not, three
// decimals or four) so that the processor could not foresee it; 8 bytes
// from t are read.
//
// The digits are combined as in "SIMD within a register" parsing of eight
// digits at once, a technique found in public write-ups on fast number
// parsing; its plain equivalent is w = 0, then w = 10 * w + digit for each
// digit byte under the mask, each byte weighed by its place.
[[gnu::always_inline]] inline bool thousandths_of(const char* t, const digit_layout& d, std::uint32_t& thousandths) {
  u64 v = ((load_lowest_byte_first(t) ^ zeros) << d.shift) & d.digit_mask;
  // Byte 2k becomes 10 * byte 2k + byte 2k + 1: the pairs, at most 99.
  v = v * 10 + (v >> 8);
  // Pairs 0 and 2 stand at bytes 0 and 4: times (a + b * 2^32), bits 32 to
  // 63 of the product are pair 0 * b + pair 2 * a. The same for pairs 1
  // and 3 at bytes 2 and 6.
  const u64 w = ((((v & 0x000000FF000000FFu) * d.weights_of_pairs_0_and_2) +
                  (((v >> 16) & 0x000000FF000000FFu) * d.weights_of_pairs_1_and_3)) >>
                 32) & 0xFFFFFFFFu;
  // w is the number in ten-thousandths: rounded to thousandths, up from a
  // dropped 6 to 9 (w + 4 then carries into the tens). A dropped 5 (four
  // decimals) is a tie that the float decides, as the walk reads it from
  // the digits (at most 7 of them, so below 2^24: w times the double
  // nearest 10^-4), against w / 10^4; both products are exact.
  u64 rounded = (w + 4) / 10;
  if (w + 4 - 10 * rounded == 9) [[unlikely]] {
    const auto f = static_cast<float>(static_cast<double>(w) * 1e-4);
    const double above = static_cast<double>(f) * 1e4 - static_cast<double>(w);
    rounded += (above > 0) | ((above == 0) & ((rounded & 1) != 0));  // an exact tie to even
  }
  thousandths = static_cast<std::uint32_t>(rounded);
  return d.tells_thousandths & (rounded < 1000000);
}

// The coordinate of an axis word as the usual-line scan hands it on: its
// drawing text in `text` (first character lowest) and its length, or
// length 0 and the walk's float in `value`. The number text starts at
// `digits` (behind the letter and its sign) and is `count` characters
// long, its point at `point` among them (15: none, or at 15 or beyond);
// `negative` is its sign, `letter` the word's letter, and bytes up to
// readable_end may be read.
[[gnu::always_inline]] inline void word_coordinate(const char* letter, const char* digits, int count, int point,
                                                   bool negative, const char* readable_end, std::uint64_t& text,
                                                   std::uint8_t& length, float& value) {
  const digit_layout& d = layout_of(count, point);
  // The number text's own bytes, where they are the drawing text.
  const u64 bytes = load_lowest_byte_first(digits);
  const u64 dropped = bytes & d.fourth_decimal;
  const u64 up = dropped > d.five_in_fourth;
  // Not its own: a tie, a carry past the third decimal, a leading zero;
  // told with one branch, each of which would be one more to foresee.
  const unsigned not_own = unsigned{dropped == d.five_in_fourth} |
                           (unsigned{up != 0} & unsigned{(bytes & d.third_decimal) == d.nine_in_third}) |
                           unsigned{(bytes & d.not_own_mask) == d.not_own_value};
  if (not_own == 0) [[likely]] {
    // Raised without a branch, as up ? one_in_third : 0 (0 - up is all
    // ones or none): up changes from number to number.
    const u64 own = ((bytes & d.kept_bytes) | d.filled_zeros) + (d.one_in_third & (u64{0} - up));
    // The sign moves the text up by a byte.
    text = negative ? own << 8 | '-' : own;
    length = static_cast<std::uint8_t>(d.own_text_length + negative);
    return;
  }
  std::uint32_t t;
  if (thousandths_of(digits, d, t)) {
    const short_coordinate_text shown = thousandths_text(t, negative);
    text = shown.word;
    length = static_cast<std::uint8_t>(shown.length);
  } else {
    value = axis_word_value(letter, readable_end);
    length = 0;
  }
}

}  // namespace usual_scan
