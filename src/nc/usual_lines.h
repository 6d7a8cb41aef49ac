// The scan of the usual lines straight from a block of whole lines, the
// per-line loop's fast path. Most lines of a program have the usual form
// (below, at scan), in which every axis word is read as the walk would
// read it without walking: stage 1 here finds the lines and their words
// in the byte masks of 64 bytes (nc/byte_masks.h), and stage 2
// (nc/usual_word.h) makes each word's coordinate. scan is a template over
// what takes each line once it is scanned; the per-line loop's taker
// writes the line's record at once, while its bytes are at hand.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "nc/byte_masks.h"
#include "nc/usual_word.h"

// The lines a scan took: for each, where it ends (behind its line feed)
// and the axes it sets; and for each axis the last word that set it. The
// coordinates go to the taker, line by line.
struct usual_lines {
  static constexpr int most = 128;  // lines a scan takes at most
  int count = 0;
  const char* end[most];
  std::uint8_t axes[most];   // bit k: the line sets axis k (X, Y, Z); none: no axis letter
  const char* last_word[3];  // the letter of the last word of each axis, or null
};

namespace usual_scan {

// What the words of a block's lines are read by: its byte masks, made
// once for every word of the block.
struct word_masks {
  u64 past_digits;  // no digit or point: where a number ends
  u64 past_blanks;  // no blank: where its run ends
  u64 point;        // "."
  u64 sign;         // "+" and "-"
  // For each axis, the bytes its run must not end at, where the walk
  // would read the word otherwise: a run character (the run goes on past
  // the number, as in "X1 2"), its own letter (which goes on with the run,
  // as in "X1X2"), or the letter of an earlier axis (which the walk steps
  // over behind it, as in "Y1X2").
  u64 ends_badly[3];
  explicit word_masks(const byte_masks& m)
      : past_digits(~m.digit_or_point), past_blanks(~m.blank), point(m.point),
        sign(m.run & ~m.digit_or_point & ~m.blank),
        ends_badly{m.run | m.x, m.run | m.x | m.y, m.run | m.axis} {}
};

// A line the scan took, for what takes it: the axes it sets (bit k: axis
// k, X to Z) and their coordinates, each its drawing text of `length`
// bytes in `text`, first character lowest, or, where length is 0, the
// float in `value` (nc/usual_word.h tells which).
struct taken_line {
  unsigned axes = 0;
  std::uint64_t text[3] = {};
  std::uint8_t length[3] = {};
  float value[3] = {};
};

// The word of axis `axis` (0 to 2 for X to Z) whose letter stands at `at`
// in a line of the 64 bytes at base, whose masks are m: false when the
// walk would not read it to its end, as in a line of another form; else
// its coordinate into line.
template <int axis>
[[gnu::always_inline]] inline bool take_usual_word(const char* base, const word_masks& m, int at,
                                                   const char* readable_end, taken_line& line) {
  // Where the digits start is told by the masks, which is sooner than by
  // the byte; the byte only tells the sign of the text. A sign stands
  // before the line feed: at most at its place.
  const int first = at + 1 + static_cast<int>((m.sign >> (at + 1)) & 1);
  const bool negative = base[at + 1] == '-';
  // The line feed ends the digits and the blanks, so neither count runs
  // past it; the run ends at `after`, and the walk goes on from there as
  // from the end of any run: the byte there is no run character, and an
  // axis letter only of a later axis.
  const int end = first + std::countr_zero(m.past_digits >> first);
  const int after = end + std::countr_zero(m.past_blanks >> end);
  if ((m.ends_badly[axis] >> after) & 1) return false;
  // The points among the digits: more than one bit set (x & (x - 1) clears
  // the lowest) is a second point, where the walk's number ends.
  const u64 points = (m.point >> first) & ((u64{1} << (end - first)) - 1);
  if ((points & (points - 1)) != 0) return false;
  // Where the point stands among the digits: 15 without one, or where it
  // stands at 15 or beyond, for which no layout fits either way.
  const int point = std::countr_zero(points | (u64{1} << 15));
  word_coordinate(base + at, base + first, end - first, point, negative, readable_end, line.text[axis],
                  line.length[axis], line.value[axis]);
  return true;
}

// Scans the lines from p on, up to `most` of them, while each has the
// usual form, in which the walk takes every axis letter and reads each
// number to its end: the line is at most 64 bytes with its line feed,
// holds no NUL and no CR but one right before its line feed, and every
// run behind an axis letter is at most a sign, digits with at most one
// ".", and blanks, ended by a byte that is no run character, which when
// it is an axis letter comes later in X, Y, Z, and no axis letter comes
// twice. Each line sets the axes of its letters as scan_axis_words would.
// The scan stops before the first line of another form, at lim (the end
// of the block's whole lines), or where fewer than 64 bytes are readable
// (up to readable_end, at least lim + 16). Each byte of the lines is
// classified once, 64 bytes at a time, in the form `avx2` tells (see
// with_widest_masks).
//
// Each line goes to take_line(n, line) as soon as it is scanned, n its
// place in out, before the next line is scanned.
template <bool avx2, typename line_taker>
[[gnu::always_inline]] inline void scan(const char* p, const char* lim, const char* readable_end, usual_lines& out,
                                        const line_taker& take_line) {
  const char* const start = p;
  int n = 0;
  // The lines whose line feeds fall in the 64 bytes from p, one block of
  // masks after another; a block starts at the line the one before it
  // did not hold whole.
  while (n < usual_lines::most && p < lim && readable_end - p >= 64) {
    const char* const base = p;
    const byte_masks m = masks_of<avx2>(p);
    const word_masks words(m);
    // The line feeds of the whole lines in front of lim; none: a line of
    // 64 bytes or more.
    u64 ends = lim - base < 64 ? m.lf & ((u64{1} << (lim - base)) - 1) : m.lf;
    if (ends == 0) break;
    // Lines of 16 bytes or more are taken two to a block: a few more
    // blocks, but each block's loop ends where the processor foresees it.
    const int lines_here = std::countr_zero(ends) >= 15 ? 2 : usual_lines::most;
    // One line feed after another, from the lowest: ends &= ends - 1
    // clears the lowest bit set.
    for (int from = 0, k = 0; ends != 0 && k < lines_here && n < usual_lines::most; ends &= ends - 1, ++n, ++k) {
      const int lf_at = std::countr_zero(ends);
      // The line's bytes from `from` up to its line feed: the bits from
      // `from` to lf_at - 1.
      const u64 line = (u64{1} << lf_at) - (u64{1} << from);
      // No CR or NUL in the line but a CR right before its line feed.
      if (const u64 stops = m.stop & line; stops != 0) [[unlikely]] {
        if (stops != u64{1} << (lf_at - 1) || base[lf_at - 1] != '\r') goto other_form;
      }
      // Each axis letter at most once, each word taken in turn. A letter
      // that is absent stands "at" bit 63, which is never read.
      taken_line taken;
      const u64 xs = m.x & line, ys = m.y & line, zs = m.axis & ~(m.x | m.y) & line;
      if (((xs & (xs - 1)) | (ys & (ys - 1)) | (zs & (zs - 1))) != 0) goto other_form;
      const int x_at = std::countr_zero(xs | (u64{1} << 63)), y_at = std::countr_zero(ys | (u64{1} << 63)),
                z_at = std::countr_zero(zs | (u64{1} << 63));
      if (xs != 0 && !take_usual_word<0>(base, words, x_at, readable_end, taken)) goto other_form;
      if (ys != 0 && !take_usual_word<1>(base, words, y_at, readable_end, taken)) goto other_form;
      if (zs != 0 && !take_usual_word<2>(base, words, z_at, readable_end, taken)) goto other_form;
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

}  // namespace usual_scan
