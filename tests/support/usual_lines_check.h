// The scan of the usual lines checked against the walk, for the unit tests
// and the fuzz target alike: each line the scan takes must set the axes
// the walk sets, to the coordinates whose drawing texts are those of the
// walk's floats (and to the same floats where it hands on floats), and
// its last word of each axis must give the walk's value. The scan runs
// here with a taker of the tests' own, which keeps every line's
// coordinates; the program's own taker writes records, and the tests
// check it through the drawings of the per-line loop.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cdl/coordinate.h"
#include "conversion_state.h"
#include "nc/axis_scan.h"
#include "nc/dos_text_source.h"
#include "nc/usual_lines.h"

// The lines a scan took, with the coordinates of each as the scan hands
// them on.
struct kept_lines : usual_lines {
  std::uint64_t text[most][3];   // a coordinate's text, first character lowest
  std::uint8_t length[most][3];  // its length (at most 8); 0: the coordinate comes as its float
  float value[most][3];          // the coordinates that come as floats
};

// What takes the lines for the tests: their coordinates, into out.
struct keep_lines {
  kept_lines& out;
  void operator()(int n, const usual_scan::taken_line& line) const {
    for (int axis = 0; axis < 3; ++axis) {
      if (((line.axes >> axis) & 1) == 0) continue;
      out.text[n][axis] = line.text[axis];
      out.length[n][axis] = line.length[axis];
      if (line.length[axis] == 0) out.value[n][axis] = line.value[axis];
    }
  }
};

// The scan in the widest form the running processor takes, as the
// per-line loop runs it.
inline void scan_usual_lines(const char* p, const char* lim, const char* readable_end, kept_lines& out) {
  with_widest_masks([&]<bool avx2>() { usual_scan::scan<avx2>(p, lim, readable_end, out, keep_lines{out}); });
}

// The same with the instructions of the build's baseline only, whatever
// the processor has beyond them, so that the tests check that form too.
inline void scan_usual_lines_baseline(const char* p, const char* lim, const char* readable_end, kept_lines& out) {
  usual_scan::scan<false>(p, lim, readable_end, out, keep_lines{out});
}

// A scan in one of the forms the build has.
using usual_lines_scan = void (*)(const char*, const char*, const char*, kept_lines&);

// The drawing text of a coordinate as the scan hands it on.
inline std::string text_of_scanned(const kept_lines& got, int line, int axis) {
  char text[coordinate_text_max + 8];
  const std::size_t length = got.length[line][axis];
  if (length == 0) return {text, format_coordinate(got.value[line][axis], text)};
  if (length > 8) return "a text of " + std::to_string(length) + " bytes";
  for (std::size_t k = 0; k < 8; ++k) text[k] = static_cast<char>(got.text[line][axis] >> (8 * k));
  return {text, length};
}

struct usual_lines_result {
  int taken = 0;       // lines the scan took
  std::string fault;   // the first difference from the walk, or empty
};

// Scans the whole lines `text` from their front, a block with
// nc_text_slack bytes of `behind` after it, and checks every line taken.
inline usual_lines_result check_usual_lines(usual_lines_scan scan, std::string_view text, char behind) {
  std::vector<char> block(text.begin(), text.end());
  block.resize(text.size() + nc_text_slack, behind);
  const char* const lim = block.data() + text.size();
  const char* const readable_end = lim + nc_text_slack;
  kept_lines got;
  scan(block.data(), lim, readable_end, got);
  usual_lines_result result{got.count, {}};
  const auto fail = [&](int k, const std::string& what) {
    if (result.fault.empty()) result.fault = "line " + std::to_string(k) + ": " + what;
  };
  const char* line = block.data();
  const char* last_line_of[3] = {};  // the line that last set each axis
  float last_value[3] = {};
  for (int k = 0; k < got.count; ++k) {
    const char* const lf = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(lim - line)));
    if (lf == nullptr || got.end[k] != lf + 1) {
      fail(k, "ends elsewhere");
      return result;
    }
    // The line as the reader hands it on, a CR right before the line feed
    // left out, walked from a point of NaNs, which no word sets.
    std::string walked(line, lf);
    if (!walked.empty() && walked.back() == '\r') walked.pop_back();
    walked += '\n';
    walked.append(nc_text_slack, behind);
    conversion_state s;
    s.xx = s.yy = s.zz = std::bit_cast<float>(0x7FC00000u);
    scan_axis_words({walked.data(), walked.size() - nc_text_slack}, s, nc_text_slack);
    const float walk[3] = {s.xx, s.yy, s.zz};
    const std::string shown(line, lf);
    if ((got.axes[k] != 0) != (s.pfil != 0)) fail(k, "axis flag differs in " + shown);
    for (int axis = 0; axis < 3; ++axis) {
      const bool set = std::bit_cast<std::uint32_t>(walk[axis]) != 0x7FC00000u;
      if (set != (((got.axes[k] >> axis) & 1) != 0)) {
        fail(k, "axis " + std::to_string(axis) + " set differently in " + shown);
        continue;
      }
      if (!set) continue;
      char want[coordinate_text_max + 8];
      const std::string wanted(want, format_coordinate(walk[axis], want));
      if (text_of_scanned(got, k, axis) != wanted)
        fail(k, "axis " + std::to_string(axis) + " shows " + text_of_scanned(got, k, axis) + " for " + wanted +
                    " in " + shown);
      if (got.length[k][axis] == 0 &&
          std::bit_cast<std::uint32_t>(got.value[k][axis]) != std::bit_cast<std::uint32_t>(walk[axis]))
        fail(k, "axis " + std::to_string(axis) + " has another float in " + shown);
      last_line_of[axis] = line;
      last_value[axis] = walk[axis];
    }
    line = lf + 1;
  }
  for (int axis = 0; axis < 3; ++axis) {
    const char* const word = got.last_word[axis];
    if (last_line_of[axis] == nullptr) {
      if (word != nullptr) fail(got.count, "a last word where no line sets the axis");
      continue;
    }
    if (word == nullptr || word < last_line_of[axis] || *word != "XYZ"[axis] ||
        std::memchr(last_line_of[axis], '\n', static_cast<std::size_t>(word - last_line_of[axis])) != nullptr) {
      fail(got.count, "the last word of axis " + std::to_string(axis) + " is not in its last line");
      continue;
    }
    if (std::bit_cast<std::uint32_t>(axis_word_value(word, readable_end)) !=
        std::bit_cast<std::uint32_t>(last_value[axis]))
      fail(got.count, "the last word of axis " + std::to_string(axis) + " gives another value");
  }
  return result;
}
