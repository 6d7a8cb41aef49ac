// The per-line loop: read, scan, draw, carry over; a line longer than the
// reader's block is scanned part by part as it comes.
#include "run/convert.h"

#include "cdl/records.h"
#include "nc/axis_scan.h"
#include "nc/usual_lines.h"

conversion_outcome convert(nc_reader& ff, drawing_file& gg) {
  conversion_state s;
  write_view_record(gg);
  return convert_lines(ff, s, gg);
}

namespace {

// The coordinate of an axis that a line of the usual form sets.
template <int axis>
[[gnu::always_inline]] inline void set_from_scan(line_record_run& run, const usual_scan::taken_line& line) {
  if (line.length[axis] != 0) [[likely]] {
    run.set<axis>(line.text[axis], line.length[axis]);
  } else {
    run.set<axis>(line.value[axis]);
  }
}

// What takes each line of the usual form as soon as it is scanned: its
// record, made from the texts of the point before it and of its own, of
// which only the coordinates the line sets are made anew. The colour
// flips every line; a line without an axis letter draws nothing, and its
// point stays.
struct record_writer {
  line_record_run& run;

  [[gnu::always_inline]] void operator()(int, const usual_scan::taken_line& line) const {
    if (line.axes == 0) {
      run.skip();
      return;
    }
    if (line.axes & 1) set_from_scan<0>(run, line);
    if (line.axes & 2) set_from_scan<1>(run, line);
    if (line.axes & 4) set_from_scan<2>(run, line);
    run.put();
  }
};

// The usual lines from p on, scanned and written a line at a time, from
// the point of words in the colour of an odd NC line or not, which odd
// is left at for the line after them; the scan in the widest form of byte
// masks the running processor takes.
void scan_and_write(const char* p, const char* lim, const char* readable_end, usual_lines& lines,
                    point_words& words, drawing_file& gg, bool& odd) {
  with_widest_masks([&]<bool avx2>() {
    line_record_run run(words, gg, odd);
    usual_scan::scan<avx2>(p, lim, readable_end, lines, record_writer{run});
    odd = run.finish();
  });
}

// The lines of the usual form at the front of ff's block, straight from
// it, up to the first line of another form, which the reader takes as
// every other line, as it takes the first line of the file, which draws
// nothing. False when a write failed.
bool convert_usual_lines(nc_reader& ff, conversion_state& s, drawing_file& gg, point_texts& texts,
                         usual_lines& lines) {
  if (s.delychk == 0) return true;
  point_words words;
  const char* last_word[3] = {};  // the last word of each axis in the lines taken
  bool taken = false;
  bool written = true;
  do {
    if (!taken) take_point_words(s, texts, words);
    bool odd = s.colochk > 0;
    scan_and_write(ff.next_line(), ff.block_end(), ff.block_end() + nc_text_slack, lines, words, gg, odd);
    if (lines.count == 0) break;
    taken = true;
    for (int axis = 0; axis < 3; ++axis) {
      if (lines.last_word[axis] != nullptr) last_word[axis] = lines.last_word[axis];
    }
    carry_over(s, static_cast<std::size_t>(lines.count));
    ff.taken_up_to(lines.end[lines.count - 1]);
    written = !gg.failed();
  } while (written && lines.count == usual_lines::most);
  if (!taken) return true;
  // The point the run leaves, read from the last word of each axis while
  // the block still holds it.
  const char* const readable_end = ff.block_end() + nc_text_slack;
  if (last_word[0] != nullptr) s.xx = axis_word_value(last_word[0], readable_end);
  if (last_word[1] != nullptr) s.yy = axis_word_value(last_word[1], readable_end);
  if (last_word[2] != nullptr) s.zz = axis_word_value(last_word[2], readable_end);
  carry_over(s, 0);
  give_point_words(s, words, texts);
  return written;
}

// The loop over every line of ff, or over its first line only.
template <bool one_line>
conversion_outcome convert_lines_of(nc_reader& ff, conversion_state& s, drawing_file& gg) {
  point_texts texts;  // coordinate texts made for one record and reused by the next
  axis_walk walk;     // the scan of a line that comes in parts, between two parts
  usual_lines lines; // lines of the usual form, scanned together
  for (;;) {
    if constexpr (!one_line) {
      if (!walk.in_line && !convert_usual_lines(ff, s, gg, texts, lines)) return conversion_outcome::write_failed;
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

void convert_long_line(dos_text_source& source, conversion_state& s, drawing_file& gg) {
  nc_reader ff(source);  // puts back the lines it reads behind this one
  convert_lines_of<true>(ff, s, gg);  // a read error ends the input, as the source tells
}
