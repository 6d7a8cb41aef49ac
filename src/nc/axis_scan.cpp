// Axis-word scan: the walk over one NC line, whole or in pieces.
#include "nc/axis_scan.h"

#include <cstddef>
#include <cstdint>

#include "nc/byte_search.h"
#include "nc/number_reading.h"

namespace {

using number_reading::read_number;
using number_reading::take_number_char;

// Takes the axis word whose letter stands at p and returns the position of
// the run's ending character. The run is found with its "." in one search,
// which is all the walk waits for; the number at its front is read apart
// from it, so that the reading of one number overlaps the search for the
// next. Bytes up to readable_end may be read, however far end is.
[[gnu::always_inline]] inline const char* take_axis_word(const char* p, const char* end, const char* readable_end,
                                                         float& coordinate, std::int16_t& pfil) {
  const char letter = *p++;
  pfil = 1;  // also for an empty run
  const run_span run = axis_run(p, end, readable_end, letter);
  while (p < run.end && *p == ' ') ++p;
  float d;
  bool point_taken;  // the number's own "."; the run's decides
  read_number(p, end, static_cast<std::size_t>(readable_end - p), d, point_taken);
  if (!run.point) d /= implied_divisor;  // the rounded value is divided, then rounded again
  coordinate = d;
  return run.end;
}

// The coordinate an axis letter sets.
float& coordinate_of(conversion_state& s, char letter) {
  return letter == 'X' ? s.xx : letter == 'Y' ? s.yy : s.zz;
}

// Takes run characters from p on into the walk's run; returns the position
// of the ending character, or end when the run goes on behind the piece.
const char* take_run_part(axis_walk& w, const char* p, const char* end) {
  for (; p < end && is_run_char(*p, w.letter); ++p) {
    w.chkpt |= *p == '.';
    take_number_char(w.number, *p);
  }
  return p;
}

// The walk, one for both scans: each position is tested for X, then Y,
// then Z, without going back, so a letter that ends a run is taken only
// when it comes later in that order, and the step past it means it is
// never tested as a NUL. In a line that comes in pieces, a run that
// reaches the end of a piece may go on in the next one: it is taken again
// into the walk w, which holds it until its ending character comes; a
// whole line has no such run.
template <bool in_pieces>
struct walk {
  const char* const end;
  const char* const readable_end;  // bytes up to here may be read
  conversion_state& s;
  axis_walk& w;

  // Takes the axis word of `letter` when it stands at p, and moves p to
  // the run's ending character. False when its run went on to the end of
  // the piece and is held by w.
  [[gnu::always_inline]] bool take(char letter, float& coordinate, const char*& p) {
    if (p >= end || *p != letter) return true;
    float d;
    const char* const q = take_axis_word(p, end, readable_end, d, s.pfil);
    if (in_pieces && q == end) {
      w.letter = letter;
      w.chkpt = false;
      w.number = number_text{};
      take_run_part(w, p + 1, end);
      return false;
    }
    coordinate = d;
    p = q;
    return true;
  }

  // The tests at p for the letters after `tested` (0 for all three): after
  // a run, its ending character is tested only for the letters behind the
  // run's own. Then on from the next position, to the end of the text or a
  // NUL, or until a run is held by w.
  void from(const char* p, char tested) {
    for (;;) {
      if (tested < 'X' && !take('X', s.xx, p)) return;
      if (tested < 'Y' && !take('Y', s.yy, p)) return;
      if (tested < 'Z' && !take('Z', s.zz, p)) return;
      tested = 0;
      if ((p = first_axis_letter_or_nul(p + 1, end, readable_end)) >= end) return;
      if (*p == '\0') {
        w.stopped = true;
        return;
      }
    }
  }

  // From the start of a line or piece: its first position is searched too.
  void from_start(const char* p) {
    if ((p = first_axis_letter_or_nul(p, end, readable_end)) >= end) return;
    if (*p == '\0') {
      w.stopped = true;
      return;
    }
    from(p, 0);
  }
};

}  // namespace

float axis_word_value(const char* letter, const char* readable_end) {
  float v;
  bool point;
  read_number(letter + 1, readable_end, static_cast<std::size_t>(readable_end - letter - 1), v, point);
  return point ? v : v / implied_divisor;
}

void scan_axis_words(std::string_view line, conversion_state& s, std::size_t readable_after) {
  axis_walk unused;  // a whole line leaves no run open; a NUL only ends the walk
  walk<false>{line.data() + line.size(), line.data() + line.size() + readable_after, s, unused}.from_start(line.data());
}

void scan_axis_words(std::string_view piece, axis_walk& w, conversion_state& s, std::size_t readable_after) {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  walk<true> walker{end, end + readable_after, s, w};
  w.in_line = true;
  if (w.stopped) return;
  if (w.letter == 0) {
    walker.from_start(p);
    return;
  }
  // The run that the last piece left open, from the front of this one: once
  // its ending character comes, its value is stored and the walk goes on.
  p = take_run_part(w, p, end);
  if (p == end) return;
  float d = value_of(w.number);
  if (!w.chkpt) d /= implied_divisor;
  coordinate_of(s, w.letter) = d;
  const char tested = w.letter;
  w.letter = 0;
  walker.from(p, tested);
}
