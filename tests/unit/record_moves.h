// A LINE record written the way the run writes it, for the tests of the
// drawing writer.
#pragma once

#include "cdl/records.h"
#include "conversion_state.h"

// Writes the record of a move the way the run does, from a state whose line
// is due for one.
inline void write_move(drawing_file& gg, point start, point end, int colour, point_texts& texts) {
  conversion_state s;
  s.xold = start.x;
  s.yold = start.y;
  s.zold = start.z;
  s.xx = end.x;
  s.yy = end.y;
  s.zz = end.z;
  s.pfil = 1;
  s.delychk = 1;
  s.colochk = colour == colour_odd_line ? 1 : -1;
  write_segment_for_line(gg, s, texts);
}
