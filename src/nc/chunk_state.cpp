// The state a chunk hands on: a count of its line feeds, and for each axis a
// probe of its last lines from the end back, until one sets the axis.
#include "nc/chunk_state.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "nc/axis_scan.h"
#include "nc/nc_source.h"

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
    const char* lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end_ - at)));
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

// Sixteen bytes at a time: the reading thread counts every chunk before any
// worker may start on the next one. Each byte lane counts up to 255
// matches, then the lanes are summed.
std::size_t count_line_feeds(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  std::size_t n = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  while (end - p >= 16) {
    __m128i lanes = zero;
    for (int k = 0; k < 255 && end - p >= 16; ++k, p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, lf));  // a match is -1
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  }
#endif
  for (; p < end; ++p) n += *p == '\n';
  return n;
}

conversion_state state_after_chunk(std::string_view text, const conversion_state& before) {
  std::string line;  // the probe line, reused for the three axes
  conversion_state s = before;
  s.xx = last_axis_value(text, 'X', &conversion_state::xx, before.xx, line);
  s.yy = last_axis_value(text, 'Y', &conversion_state::yy, before.yy, line);
  s.zz = last_axis_value(text, 'Z', &conversion_state::zz, before.zz, line);
  carry_over(s, count_line_feeds(text));
  return s;
}
