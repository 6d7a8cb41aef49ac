// CDL drawing records: the VIEW header, LINE records and the rule for when
// a line is drawn.
#include "cdl/records.h"

#include <cstring>
#include <string_view>

#include "cdl/coordinate.h"

namespace {

constexpr std::string_view view_record = "VIEW 1,1,0,0,0,1,0,0,0,1\r\n";
constexpr std::string_view line_keyword = "LINE  ";  // two blanks, as the format has it
constexpr std::string_view tail_odd = ",10,1,1\r\n";
constexpr std::string_view tail_even = ",5,1,1\r\n";
constexpr std::size_t line_record_max =
    line_keyword.size() + 6 * coordinate_text_max + 5 + tail_odd.size();

char* put(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

char* put_coordinate(char* p, float v) { return p + format_coordinate(v, p); }

}  // namespace

void write_view_record(drawing_file& gg) { gg.put(view_record); }

void write_line_record(drawing_file& gg, point start, point end, int colour) {
  char* p = put(gg.reserve(line_record_max), line_keyword);
  const float fields[] = {start.x, start.y, start.z, end.x, end.y, end.z};
  for (int k = 0; k < 6; ++k) {
    if (k > 0) *p++ = ',';
    p = put_coordinate(p, fields[k]);
  }
  gg.commit(put(p, colour == colour_odd_line ? tail_odd : tail_even));
}

void write_segment_for_line(drawing_file& gg, const conversion_state& s) {
  if (s.pfil == 0 || s.delychk == 0) return;
  write_line_record(gg, {s.xold, s.yold, s.zold}, {s.xx, s.yy, s.zz},
                    s.colochk > 0 ? colour_odd_line : colour_even_line);
}
