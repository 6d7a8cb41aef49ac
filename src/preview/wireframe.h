// The wireframe of a drawing as cdl2svg holds it: every LINE record, in
// file order, and nothing else. It grows by one small entry per record.
#pragma once

#include <cstdint>
#include <vector>

// The two colour codes of a LINE record.
enum class colour_code : std::uint8_t { odd_line = 10, even_line = 5 };

// One LINE record: a segment from (x1, y1, z1) to (x2, y2, z2). Coordinates
// are single-precision floats, the precision they were written from.
struct line_segment {
  float x1, y1, z1;
  float x2, y2, z2;
  colour_code colour;
};

struct wireframe {
  std::vector<line_segment> segments;
};
