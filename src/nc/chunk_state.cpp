// The state a chunk hands on: a count of its line feeds, and for each axis a
// probe of its last lines from the end back, until one sets the axis.
#include "nc/chunk_state.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "nc/axis_scan.h"
#include "nc/dos_text_source.h"

namespace {

// The lines of a chunk that hold a given letter, from the last one back;
// each is handed on as the reader hands it on: CRs left out, line feed last.
class lines_backwards {
 public:
  lines_backwards(std::string_view text, char letter)
      : begin_(text.data()), end_(begin_ + text.size()), letter_(letter) {}

  bool next(std::string& line) {
    const char* at = last_byte(begin_, end_, letter_);
    if (at == nullptr) return false;
    const char* lf_before = last_byte(begin_, at, '\n');
    const char* start = lf_before ? lf_before + 1 : begin_;
    const char* lf = first_byte(at, end_, '\n');
    const auto raw = static_cast<std::size_t>(lf + 1 - start);
    line.resize(raw);
    line.resize(without_crs(start, raw, line.data()));
    end_ = start;
    return true;
  }

 private:
  const char* begin_;
  const char* end_;
  char letter_;
};

// The value the last line of the chunk that takes an axis word of `letter`
// gives that axis, or `before` when no line does.
float last_axis_value(std::string_view text, char letter, float conversion_state::*axis, float before,
                      std::string& line) {
  constexpr float unset = std::bit_cast<float>(0x7FC00000u);  // scanning never stores a NaN
  lines_backwards lines(text, letter);
  while (lines.next(line)) {
    conversion_state probe;
    probe.*axis = unset;
    scan_axis_words(line, probe);
    if (std::bit_cast<std::uint32_t>(probe.*axis) != std::bit_cast<std::uint32_t>(unset)) return probe.*axis;
  }
  return before;
}

}  // namespace

conversion_state state_after_chunk(std::string_view text, const conversion_state& before) {
  std::string line;
  return state_after_chunk(text, before, line);
}

conversion_state state_after_chunk(std::string_view text, const conversion_state& before, std::string& line) {
  conversion_state s = before;  // line: the probe line, reused for the three axes
  s.xx = last_axis_value(text, 'X', &conversion_state::xx, before.xx, line);
  s.yy = last_axis_value(text, 'Y', &conversion_state::yy, before.yy, line);
  s.zz = last_axis_value(text, 'Z', &conversion_state::zz, before.zz, line);
  carry_over(s, count_line_feeds(text));
  return s;
}
