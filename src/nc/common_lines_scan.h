// The scan of the usual lines straight from a block of whole lines, as a
// template over what takes each line once it is scanned: scan_common_lines
// keeps the lines for its caller, and the conversion writes each line's
// record at once, while the line's bytes and numbers are at hand.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "byte_order.h"
#include "cdl/coordinate.h"
#include "nc/axis_scan.h"
#include "nc/byte_masks_avx2.h"
#include "nc/byte_search.h"

namespace common_lines_scan {

using u64 = std::uint64_t;

// "0" in each of eight bytes: a digit minus it is its value.
inline constexpr u64 zeros = 0x3030303030303030u;

// How the digits of a number text of up to 15 characters are placed for
// thousandths_of, by where its "." stands and its length: moved up by
// `shift` bits, masked to the digits, and combined in pairs (bytes 0 and
// 1, 2 and 3, ...) then by the multipliers: the first pair times
// first_pairs >> 32 and the third times its low half, the second times
// second_pairs >> 32 and the fourth once. And how the text itself makes
// the drawing text, where it does (see common_lines): its first `keep`
// bytes, '0's behind them up to three decimals, and a fourth decimal at
// bit `dropped` (8 when there is none, where nothing is dropped).
struct digit_layout {
  std::uint64_t mask = 0;
  std::uint64_t first_pairs = 0, second_pairs = 0;
  int shift = 0;
  bool fits = false;  // the digits tell the thousandths (see thousandths_of)
  std::uint64_t keep = 0, zeros = 0;     // the bytes kept, and the '0's filled in
  std::uint8_t dropped = 8;              // the bit where a dropped fourth decimal stands
  std::uint8_t dropped_mask = 0;         // 0xFF when there is one
  std::uint8_t text_length = 0;          // of the text, unsigned; 0: the text is not its own
  bool several_integer_digits = false;   // a leading '0' then is one the text leaves out
};

// Indexed by 16 * (1 + the point's place, or 0 without a point) + length.
// With a point, the integer digits end at byte 2 and the decimals start
// at byte 4, the point cleared: the bytes are integer * 10 and four
// decimals, combined as integer * 10^4 + decimals. Without one, the
// digits end at byte 6, combined as an integer of eight digits: ten times
// the number's thousandths.
inline constexpr auto digit_layouts = [] {
  std::array<digit_layout, 256> table{};
  for (int point = -1; point < 15; ++point) {
    for (int length = 0; length < 16; ++length) {
      digit_layout& d = table[static_cast<std::size_t>(16 * (point + 1) + length)];
      if (point < 0 && length <= 6) {
        d.shift = 8 * (7 - length);
        d.mask = 0x00FFFFFFFFFFFFFFu;
        d.first_pairs = 100 + (u64{1000000} << 32);
        d.second_pairs = 1 + (u64{10000} << 32);
        d.fits = true;
      } else if (point >= 0 && point < length && point <= 3 && length - point - 1 <= 4) {
        const int decimals = length - point - 1;
        d.shift = 8 * (3 - point);
        d.mask = 0x0000000000FFFFFFu | (((u64{1} << (8 * decimals)) - 1) << 32);
        d.first_pairs = 100 + (u64{100000} << 32);
        d.second_pairs = 1 + (u64{1000} << 32);
        d.fits = true;
        if (point >= 1) {
          const int kept = decimals == 4 ? length - 1 : length;
          d.keep = (u64{1} << (8 * kept)) - 1;
          for (int k = kept; k < point + 4; ++k) d.zeros |= u64{'0'} << (8 * k);
          if (decimals == 4) d.dropped = static_cast<std::uint8_t>(8 * (length - 1)), d.dropped_mask = 0xFF;
          d.text_length = static_cast<std::uint8_t>(point + 4);
          d.several_integer_digits = point >= 2;
        }
      }
    }
  }
  return table;
}();

// The thousandths that the drawing text of the float read from the
// digits [t, t + length) shows, the "." at `point_place` - 1 among them
// (0: none), unsigned, when the digits tell them for certain (see
// common_lines): at most three digits in front of the point and four
// behind it, or at most six digits without one. Else false. Without a
// branch on the digits, which a program tosses like a coin (a point or
// not, three decimals or four); 8 bytes from t are read.
[[gnu::always_inline]] inline bool thousandths_of(const char* t, int length, int point_place,
                                                  std::uint32_t& thousandths) {
  const digit_layout& d = digit_layouts[static_cast<std::size_t>(16 * std::min(point_place, 15) + std::min(length, 15))];
  u64 v = ((load_lowest_byte_first(t) ^ zeros) << d.shift) & d.mask;
  v = v * 10 + (v >> 8);
  const u64 w = ((((v & 0x000000FF000000FFu) * d.first_pairs) + (((v >> 16) & 0x000000FF000000FFu) * d.second_pairs)) >>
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
  return d.fits & (rounded < 1000000);
}

// The word of axis `axis` (0 to 2 for X to Z) whose letter stands at `at`
// in a line of the 64 bytes at base, whose masks are m: false when the
// walk would not read it to its end, as in a line of another form; else
// its coordinate as common_lines hands it on: its text and length, or
// length 0 and its float.
template <int axis>
[[gnu::always_inline]] inline bool take_common_word(const char* base, const byte_masks& m, int at,
                                                    const char* readable_end, std::uint64_t& text,
                                                    std::uint8_t& length, float& value) {
  const char c = base[at + 1];
  const bool negative = c == '-';
  const int first = at + 1 + (negative | (c == '+'));  // a sign stands before the line feed: at most its place
  // The line feed ends the digits and the blanks; the run ends at `after`,
  // and the walk goes on from there as from the end of any run: the byte
  // there is no run character, and an axis letter only of a later axis.
  const int end = first + __builtin_ctzll(~m.digit_or_point >> first);
  const int after = end + __builtin_ctzll(~m.blank >> end);
  const u64 ends_badly = m.run | (axis == 0 ? m.x : axis == 1 ? m.x | m.y : m.axis);
  if ((ends_badly >> after) & 1) return false;
  const u64 points = (m.point >> first) & ((u64{1} << (end - first)) - 1);
  if ((points & (points - 1)) != 0) return false;
  // One more than where the point stands, or 0 without one: the number is
  // shorter than 63 bytes, so its bit 63 is never a point.
  const int point_place = (__builtin_ctzll(points | (u64{1} << 63)) + 1) & 63;
  const digit_layout& d = digit_layouts[static_cast<std::size_t>(16 * std::min(point_place, 15) + std::min(end - first, 15))];
  // The number text's own bytes, where they are the drawing text: no
  // leading '0' left out, and a dropped fourth decimal below 5, or above
  // it with a third decimal below 9 to raise.
  const u64 digits = load_lowest_byte_first(base + first);
  const auto dropped = static_cast<unsigned>((digits >> d.dropped) & d.dropped_mask);
  const bool up = dropped > '5';
  const bool raised_nine = ((digits >> (d.dropped - 8)) & 0xFF) == '9';
  const bool leading_zero = ((digits & 0xFF) == '0') & d.several_integer_digits;
  if ((d.text_length != 0) & (dropped != '5') & !(up & raised_nine) & !leading_zero) [[likely]] {
    const u64 own = ((digits & d.keep) | d.zeros) + (u64{up} << (d.dropped - 8));
    text = negative ? own << 8 | '-' : own;
    length = static_cast<std::uint8_t>(d.text_length + negative);
    return true;
  }
  std::uint32_t t;
  if (thousandths_of(base + first, end - first, point_place, t)) {
    const short_coordinate_text shown = thousandths_text(t, negative);
    text = shown.word;
    length = static_cast<std::uint8_t>(shown.length);
  } else {
    // The float itself, as the walk reads it.
    value = common_word_value(base + at, readable_end);
    length = 0;
  }
  return true;
}

// Scans the lines from p on as scan_common_lines does, into out, and hands
// each line to take_line(n) as soon as it stands at out's place n, before
// the next line is scanned. Built once for the baseline and, with avx2,
// once for the processors that have AVX2 and BMI2, inlined into a
// function built for them.
template <bool avx2, typename line_taker>
[[gnu::always_inline]] inline void scan(const char* p, const char* lim, const char* readable_end, common_lines& out,
                                        const line_taker& take_line) {
  const char* last_word[3] = {};  // the letter of the last word of each axis
  int n = 0;
  // The lines whose line feeds fall in the 64 bytes from p, one block of
  // masks after another; a block starts at the line the one before it
  // did not hold whole.
  while (n < common_lines::most && p < lim && readable_end - p >= 64) {
    const char* const base = p;
#if defined(NC2CDL_WIDE_AVX2)
    const byte_masks m = avx2 ? byte_masks_avx2_inline(p) : byte_masks_of(p);
#else
    const byte_masks m = byte_masks_of(p);
#endif
    // The line feeds of the whole lines in front of lim; none: a line of
    // 64 bytes or more.
    u64 ends = lim - base < 64 ? m.lf & ((u64{1} << (lim - base)) - 1) : m.lf;
    if (ends == 0) break;
    for (int from = 0; ends != 0 && n < common_lines::most; ends &= ends - 1, ++n) {
      const int lf_at = __builtin_ctzll(ends);
      const u64 line = (u64{1} << lf_at) - (u64{1} << from);
      // No CR or NUL in the line but a CR right before its line feed.
      if (const u64 stops = m.stop & line; stops != 0) [[unlikely]] {
        if (stops != u64{1} << (lf_at - 1) || base[lf_at - 1] != '\r') goto other_form;
      }
      // Each axis letter at most once, each word taken in turn.
      const u64 xs = m.x & line, ys = m.y & line, zs = m.axis & ~(m.x | m.y) & line;
      if (((xs & (xs - 1)) | (ys & (ys - 1)) | (zs & (zs - 1))) != 0) goto other_form;
      const int x_at = __builtin_ctzll(xs | (u64{1} << 63)), y_at = __builtin_ctzll(ys | (u64{1} << 63)),
                z_at = __builtin_ctzll(zs | (u64{1} << 63));
      if (xs != 0 && !take_common_word<0>(base, m, x_at, readable_end, out.text[n][0], out.length[n][0],
                                       out.value[n][0]))
        goto other_form;
      if (ys != 0 && !take_common_word<1>(base, m, y_at, readable_end, out.text[n][1], out.length[n][1],
                                       out.value[n][1]))
        goto other_form;
      if (zs != 0 && !take_common_word<2>(base, m, z_at, readable_end, out.text[n][2], out.length[n][2],
                                       out.value[n][2]))
        goto other_form;
      // The last word of each axis, once the whole line is taken.
      last_word[0] = xs != 0 ? base + x_at : last_word[0];
      last_word[1] = ys != 0 ? base + y_at : last_word[1];
      last_word[2] = zs != 0 ? base + z_at : last_word[2];
      from = lf_at + 1;
      p = base + from;
      out.end[n] = p;
      out.axes[n] = static_cast<std::uint8_t>(unsigned{xs != 0} | unsigned{ys != 0} << 1 | unsigned{zs != 0} << 2);
      take_line(n);
    }
  }
other_form:
  out.count = n;
  for (int axis = 0; axis < 3; ++axis) out.last_word[axis] = last_word[axis];
}

// What takes the lines when only out is wanted: nothing more.
struct keep_lines {
  void operator()(int) const {}
};

}  // namespace common_lines_scan
