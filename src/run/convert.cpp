// The per-line loop: read, scan, draw, carry over; a line longer than the
// reader's block is scanned part by part as it comes.
#include "run/convert.h"

#include "cdl/records.h"
#include "nc/axis_scan.h"

#include <cstring>

conversion_outcome convert(nc_reader& ff, drawing_file& gg) {
  conversion_state s;
  write_view_record(gg);
  return convert_lines(ff, s, gg);
}

namespace {

// The coordinate of an axis that a line of the usual form sets.
[[gnu::always_inline]] inline void set_from_scan(coordinate_word& c, std::uint32_t word, float value) {
  if ((word & common_lines::as_float) == 0) [[likely]] {
    set_coordinate_word(c, word & ~common_lines::negative, (word & common_lines::negative) != 0);
  } else {
    set_coordinate_word(c, value);
  }
}

// The previous point's text of one axis: the current one, copied.
[[gnu::always_inline]] inline void keep_word(coordinate_word& before, const coordinate_word& now) {
  before.word = now.word;
  before.length = now.length;
  if (now.length > 8) [[unlikely]] std::memcpy(before.text, now.text, now.length);
}

// The lines of the usual form at the front of ff's block, straight from
// it, up to the first line of another form, which the reader takes as
// every other line: each line's record is made from the texts of the
// point before it and of its own, and only the coordinates a line sets
// are made anew. False when a write failed.
bool convert_common_lines(nc_reader& ff, conversion_state& s, drawing_file& gg, point_texts& texts,
                          common_lines& lines) {
  point_words before, now;
  bool taken = false;
  do {
    scan_common_lines(ff.next_line(), ff.block_end(), ff.block_end() + nc_text_slack, s, lines);
    if (lines.count == 0) break;
    if (!taken) take_point_words(s, texts, now);
    taken = true;
    // The first line of the file draws nothing; the colour flips every line.
    int k = 0;
    bool odd = s.colochk > 0;
    const auto set_point = [&](int line) {
      const unsigned axes = lines.axes[line];
      if (axes & 1) set_from_scan(now.x, lines.coordinate[line][0], lines.value[line][0]);
      if (axes & 2) set_from_scan(now.y, lines.coordinate[line][1], lines.value[line][1]);
      if (axes & 4) set_from_scan(now.z, lines.coordinate[line][2], lines.value[line][2]);
    };
    if (s.delychk == 0) {
      set_point(0);
      k = 1;
      odd = !odd;
    }
    for (; k < lines.count; ++k, odd = !odd) {
      if (lines.axes[k] == 0) continue;  // no axis letter: no record, and the point stays
      keep_word(before.x, now.x);
      keep_word(before.y, now.y);
      keep_word(before.z, now.z);
      set_point(k);
      gg.commit(put_line_record(gg.reserve(line_record_room), before, now, odd));
    }
    s.xx = lines.x;
    s.yy = lines.y;
    s.zz = lines.z;
    carry_over(s, static_cast<std::size_t>(lines.count));
    ff.taken_up_to(lines.end[lines.count - 1]);
    if (gg.failed()) [[unlikely]] return false;
  } while (lines.count == common_lines::most);
  if (taken) give_point_words(s, now, texts);
  return true;
}

// The loop over every line of ff, or over its first line only.
template <bool one_line>
conversion_outcome convert_lines_of(nc_reader& ff, conversion_state& s, drawing_file& gg) {
  point_texts texts;  // coordinate texts made for one record and reused by the next
  axis_walk walk;     // the scan of a line that comes in parts, between two parts
  common_lines lines; // lines of the usual form, scanned together
  for (;;) {
    if constexpr (!one_line) {
      if (!walk.in_line && !convert_common_lines(ff, s, gg, texts, lines)) return conversion_outcome::write_failed;
    }
    switch (read_nc_line(ff)) {
      case read_outcome::end_of_input:
        return conversion_outcome::completed;
      case read_outcome::read_error:
        return conversion_outcome::read_failed;
      case read_outcome::part_of_line:
        scan_axis_words(ff.line(), walk, s, nc_text_slack);
        continue;
      case read_outcome::line:
        break;
    }
    if (!walk.in_line) [[likely]] {
      scan_axis_words(ff.line(), s, nc_text_slack);
    } else {
      scan_axis_words(ff.line(), walk, s, nc_text_slack);  // the rest of a long line
      walk = axis_walk{};
    }
    write_segment_for_line(gg, s, texts);  // decides on the state before the carry-over
    carry_over(s, 1);
    if (gg.failed()) [[unlikely]] return conversion_outcome::write_failed;
    if constexpr (one_line) return conversion_outcome::completed;
  }
}

}  // namespace

conversion_outcome convert_lines(nc_reader& ff, conversion_state& s, drawing_file& gg) {
  return convert_lines_of<false>(ff, s, gg);
}

void convert_long_line(nc_source& source, conversion_state& s, drawing_file& gg) {
  nc_reader ff(source);  // puts back the lines it reads behind this one
  convert_lines_of<true>(ff, s, gg);  // a read error ends the input, as the source tells
}
