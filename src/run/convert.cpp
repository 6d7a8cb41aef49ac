// The per-line loop: read, scan, draw, carry over; a line longer than the
// reader's block is scanned part by part as it comes.
#include "run/convert.h"

#include "cdl/records.h"
#include "nc/axis_scan.h"

conversion_outcome convert(nc_reader& ff, drawing_file& gg) {
  conversion_state s;
  write_view_record(gg);
  return convert_lines(ff, s, gg);
}

namespace {

// The lines of the usual form at the front of ff's block, straight from
// it, up to the first line of another form, which the reader takes as
// every other line. False when a write failed.
bool convert_common_lines(nc_reader& ff, conversion_state& s, drawing_file& gg, point_texts& texts,
                          common_lines& lines) {
  do {
    scan_common_lines(ff.next_line(), ff.block_end(), ff.block_end() + nc_text_slack, s, lines);
    for (int k = 0; k < lines.count; ++k) {
      s.xx = lines.x[k];
      s.yy = lines.y[k];
      s.zz = lines.z[k];
      if (lines.axis[k]) s.pfil = 1;
      write_segment_for_line(gg, s, texts);
      carry_over(s, 1);
      if (gg.failed()) [[unlikely]] {
        ff.taken_up_to(lines.end[k]);
        return false;
      }
    }
    if (lines.count == 0) return true;
    ff.taken_up_to(lines.end[lines.count - 1]);
  } while (lines.count == common_lines::most);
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
