// The records of a drawing as cdl2svg takes them: one segment per LINE
// record. The reading hands them to each chunk's sink (drawing_chunks.h),
// so that the drawing is never held whole; the sinks here take records
// one at a time from memory, for small drawings and for the tests.
#pragma once

#include <cstdint>
#include <vector>

#include "cdl/record_form.h"

// The two colour codes of a LINE record.
enum class colour_code : std::uint8_t { odd_line = colour_odd_line, even_line = colour_even_line };

// One LINE record: a segment from (x1, y1, z1) to (x2, y2, z2). Coordinates
// are single-precision floats, the precision they were written from.
struct line_segment {
  float x1, y1, z1;
  float x2, y2, z2;
  colour_code colour;
};

// Where records held in memory are handed, one at a time, in file order.
// What take returns is not looked at: every record is handed on.
class record_sink {
 public:
  virtual ~record_sink() = default;
  virtual bool take(const line_segment& s) = 0;
};

// Every record kept in memory: for small drawings and for the tests.
struct wireframe : record_sink {
  wireframe() = default;
  explicit wireframe(std::vector<line_segment> list) : segments(std::move(list)) {}
  bool take(const line_segment& s) override {
    segments.push_back(s);
    return true;
  }
  std::vector<line_segment> segments;
};
