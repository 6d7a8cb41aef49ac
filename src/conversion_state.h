// The conversion state: where the tool stands, where it stood a line ago, and
// the counters that decide whether a line is drawn and in which colour.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

// A tool position; each coordinate is a single-precision float, as stored.
struct point {
  float x = 0, y = 0, z = 0;
};

// Owned by the run and lent by reference to the reader and the writer for
// the length of one call; nothing keeps a copy between lines.
struct conversion_state {
  float xx = 0, yy = 0, zz = 0;        // current point, set by axis words
  float xold = 0, yold = 0, zold = 0;  // previous point: xx, yy, zz a line ago
  std::int32_t delychk = 0;            // complete NC lines processed so far
  std::int32_t colochk = 1;            // colour sign, +1 or -1, flips every line
  std::int16_t pfil = 0;               // 1 once this line showed an axis letter
};

// After `lines` complete lines, drawn or not: count them, flip the colour
// sign once for each, and make the point they left the start of the next
// line's move. The per-line loop carries over one line at a time, a chunk
// of lines all its lines at once.
inline void carry_over(conversion_state& s, std::size_t lines) {
  // The count stops at its largest value: only "the first line or not" is
  // read from it, and a count that wrapped would come back to 0.
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  s.delychk = static_cast<std::int32_t>(std::min(static_cast<std::uint64_t>(s.delychk) + lines, largest));
  if (lines % 2 != 0) s.colochk = -s.colochk;
  s.xold = s.xx;
  s.yold = s.yy;
  s.zold = s.zz;
  s.pfil = 0;
}
