// The scan of the usual lines straight from a block of whole lines, as a
// template over what takes each line once it is scanned: scan_common_lines
// keeps the lines for its caller, and the conversion writes each line's
// record at once, while the line's bytes and numbers are at hand.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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
// second_pairs >> 32 and the fourth once.
//
// And how the number text's own bytes (eight from its first digit, as a
// word) make its drawing text, where they do (see common_lines): the
// bytes under `keep`, with `zeros` filled in behind them up to three
// decimals; a fourth decimal, under `dropped`, above `five` raises the
// third by `raise` unless the third, under `third`, is `nine`. The text
// is not its own when the word under `unlike` is `like`: always where
// the text is never its own, else where a leading '0' is to be left out.
struct alignas(128) digit_layout {  // a power of two: one shift to its place
  u64 mask = 0;
  u64 first_pairs = 0, second_pairs = 0;
  int shift = 0;
  bool fits = false;  // the digits tell the thousandths (see thousandths_of)
  u64 keep = 0, zeros = 0;
  u64 dropped = 0, five = ~u64{0}, raise = 0;
  u64 third = 0, nine = 1;
  u64 unlike = 0, like = 0;
  std::uint32_t text_length = 0;  // unsigned
};

// Indexed by 16 * the point's place among the digits (15: none, or at 15
// or beyond) + the length, at most 15. With a point, the integer digits
// end at byte 2 and the decimals start at byte 4, the point cleared: the
// bytes are integer * 10 and four decimals, combined as integer * 10^4 +
// decimals. Without one, the digits end at byte 6, combined as an
// integer of eight digits: ten times the number's thousandths.
inline constexpr auto digit_layouts = [] {
  std::array<digit_layout, 256> table{};
  for (int point = 0; point < 16; ++point) {
    for (int length = 0; length < 16; ++length) {
      digit_layout& d = table[static_cast<std::size_t>(16 * point + length)];
      if (point == 15 && length <= 6) {
        d.shift = 8 * (7 - length);
        d.mask = 0x00FFFFFFFFFFFFFFu;
        d.first_pairs = 100 + (u64{1000000} << 32);
        d.second_pairs = 1 + (u64{10000} << 32);
        d.fits = true;
      } else if (point < length && point <= 3 && length - point - 1 <= 4) {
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
          if (decimals == 4) {
            const int at = 8 * (length - 1);
            d.dropped = u64{0xFF} << at;
            d.five = u64{'5'} << at;
            d.raise = u64{1} << (at - 8);
            d.third = u64{0xFF} << (at - 8);
            d.nine = u64{'9'} << (at - 8);
          }
          d.text_length = static_cast<std::uint32_t>(point + 4);
          d.unlike = point >= 2 ? 0xFF : 0;
          d.like = point >= 2 ? '0' : 1;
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

// The thousandths that the drawing text of the float read from the
// digits at t, laid out as d tells, shows, unsigned, when the digits tell
// them for certain (see common_lines): at most three digits in front of
// the point and four behind it, or at most six digits without one. Else
// false. Without a branch on the digits, which a program tosses like a
// coin (a point or not, three decimals or four); 8 bytes from t are read.
[[gnu::always_inline]] inline bool thousandths_of(const char* t, const digit_layout& d, std::uint32_t& thousandths) {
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

// What the words of a block's lines are read by: its byte masks, made
// once for every word of the block.
struct word_masks {
  u64 past_digits;  // no digit or point: where a number ends
  u64 past_blanks;  // no blank: where its run ends
  u64 point;
  u64 sign;           // "+" and "-"
  u64 ends_badly[3];  // for each axis, what a run of its word must not end at
  explicit word_masks(const byte_masks& m)
      : past_digits(~m.digit_or_point), past_blanks(~m.blank), point(m.point),
        sign(m.run & ~m.digit_or_point & ~m.blank),
        ends_badly{m.run | m.x, m.run | m.x | m.y, m.run | m.axis} {}
};

// A line the scan took, for what takes it: the axes it sets (bit k: axis
// k, X to Z) and their coordinates as common_lines hands them on.
struct taken_line {
  unsigned axes = 0;
  std::uint64_t text[3] = {};
  std::uint8_t length[3] = {};
  float value[3] = {};
};

// The word of axis `axis` (0 to 2 for X to Z) whose letter stands at `at`
// in a line of the 64 bytes at base, whose masks are m: false when the
// walk would not read it to its end, as in a line of another form; else
// its coordinate, as common_lines hands it on, into line.
template <int axis>
[[gnu::always_inline]] inline bool take_common_word(const char* base, const word_masks& m, int at,
                                                    const char* readable_end, taken_line& line) {
  std::uint64_t& text = line.text[axis];
  std::uint8_t& length = line.length[axis];
  // Where the digits start is told by the masks, which is sooner than by
  // the byte; the byte only tells the sign of the text. A sign stands
  // before the line feed: at most at its place.
  const int first = at + 1 + static_cast<int>((m.sign >> (at + 1)) & 1);
  const bool negative = base[at + 1] == '-';
  // The line feed ends the digits and the blanks; the run ends at `after`,
  // and the walk goes on from there as from the end of any run: the byte
  // there is no run character, and an axis letter only of a later axis.
  const int end = first + __builtin_ctzll(m.past_digits >> first);
  const int after = end + __builtin_ctzll(m.past_blanks >> end);
  if ((m.ends_badly[axis] >> after) & 1) return false;
  const u64 points = (m.point >> first) & ((u64{1} << (end - first)) - 1);
  if ((points & (points - 1)) != 0) return false;
  // Where the point stands among the digits: 15 without one, or where it
  // stands at 15 or beyond, for which no layout fits either way.
  const int point = __builtin_ctzll(points | (u64{1} << 15));
  const digit_layout& d = layout_of(end - first, point);
  // The number text's own bytes, where they are the drawing text.
  const u64 digits = load_lowest_byte_first(base + first);
  const u64 dropped = digits & d.dropped;
  const u64 up = dropped > d.five;
  // Not its own: a tie, a carry past the third decimal, a leading zero;
  // told with one branch, each of which would be one more to foresee.
  const unsigned not_own = unsigned{dropped == d.five} | (unsigned{up != 0} & unsigned{(digits & d.third) == d.nine}) |
                      unsigned{(digits & d.unlike) == d.like};
  if (not_own == 0) [[likely]] {
    // Raised without a branch: up is a coin toss.
    const u64 own = ((digits & d.keep) | d.zeros) + (d.raise & (u64{0} - up));
    text = negative ? own << 8 | '-' : own;
    length = static_cast<std::uint8_t>(d.text_length + negative);
    return true;
  }
  std::uint32_t t;
  if (thousandths_of(base + first, d, t)) {
    const short_coordinate_text shown = thousandths_text(t, negative);
    text = shown.word;
    length = static_cast<std::uint8_t>(shown.length);
  } else {
    // The float itself, as the walk reads it.
    line.value[axis] = common_word_value(base + at, readable_end);
    length = 0;
  }
  return true;
}

// Scans the lines from p on as scan_common_lines does, into out, but for
// the coordinates: each line goes to take_line(n, line) as soon as it is
// scanned, n its place in out, before the next line is scanned. Built
// once for the baseline and, with avx2, once for the processors that have
// AVX2 and BMI2, inlined into a function built for them.
template <bool avx2, typename line_taker>
[[gnu::always_inline]] inline void scan(const char* p, const char* lim, const char* readable_end, common_lines& out,
                                        const line_taker& take_line) {
  const char* const start = p;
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
    const word_masks words(m);
    // The line feeds of the whole lines in front of lim; none: a line of
    // 64 bytes or more.
    u64 ends = lim - base < 64 ? m.lf & ((u64{1} << (lim - base)) - 1) : m.lf;
    if (ends == 0) break;
    // Lines of 16 bytes or more are taken two to a block: a few more
    // blocks, but each block's loop ends where the processor foresees it.
    const int lines_here = __builtin_ctzll(ends) >= 15 ? 2 : common_lines::most;
    for (int from = 0, k = 0; ends != 0 && k < lines_here && n < common_lines::most; ends &= ends - 1, ++n, ++k) {
      const int lf_at = __builtin_ctzll(ends);
      const u64 line = (u64{1} << lf_at) - (u64{1} << from);
      // No CR or NUL in the line but a CR right before its line feed.
      if (const u64 stops = m.stop & line; stops != 0) [[unlikely]] {
        if (stops != u64{1} << (lf_at - 1) || base[lf_at - 1] != '\r') goto other_form;
      }
      // Each axis letter at most once, each word taken in turn.
      taken_line taken;
      const u64 xs = m.x & line, ys = m.y & line, zs = m.axis & ~(m.x | m.y) & line;
      if (((xs & (xs - 1)) | (ys & (ys - 1)) | (zs & (zs - 1))) != 0) goto other_form;
      const int x_at = __builtin_ctzll(xs | (u64{1} << 63)), y_at = __builtin_ctzll(ys | (u64{1} << 63)),
                z_at = __builtin_ctzll(zs | (u64{1} << 63));
      if (xs != 0 && !take_common_word<0>(base, words, x_at, readable_end, taken))
        goto other_form;
      if (ys != 0 && !take_common_word<1>(base, words, y_at, readable_end, taken))
        goto other_form;
      if (zs != 0 && !take_common_word<2>(base, words, z_at, readable_end, taken))
        goto other_form;
      from = lf_at + 1;
      p = base + from;
      out.end[n] = p;
      taken.axes = unsigned{xs != 0} | unsigned{ys != 0} << 1 | unsigned{zs != 0} << 2;
      out.axes[n] = static_cast<std::uint8_t>(taken.axes);
      take_line(n, taken);
    }
  }
other_form:
  out.count = n;
  // The last word of each axis: its letter in the last line that sets
  // it, where the letter stands once.
  for (int axis = 0; axis < 3; ++axis) {
    int k = n - 1;
    while (k >= 0 && ((out.axes[k] >> axis) & 1) == 0) --k;
    const char* const line = k > 0 ? out.end[k - 1] : start;
    out.last_word[axis] = k < 0 ? nullptr
                                : static_cast<const char*>(std::memchr(line, "XYZ"[axis],
                                                                       static_cast<std::size_t>(out.end[k] - line)));
  }
}

// What takes the lines when out is to hold them whole: their coordinates.
struct keep_lines {
  common_lines& out;
  void operator()(int n, const taken_line& line) const {
    for (int axis = 0; axis < 3; ++axis) {
      if (((line.axes >> axis) & 1) == 0) continue;
      out.text[n][axis] = line.text[axis];
      out.length[n][axis] = line.length[axis];
      if (line.length[axis] == 0) out.value[n][axis] = line.value[axis];
    }
  }
};

}  // namespace common_lines_scan
