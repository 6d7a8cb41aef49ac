// Fuzz target: the scan of the usual lines straight from a block, against
// the walk. The input's whole lines are a block, with readable bytes
// behind them as the reader has; every line the scan takes, in each form
// the build has, must give the point and the axis flag that the walk of
// that line gives (bit for bit), and both forms must take the same lines.
// With the input's lines also held as digits-and-letters lines (every byte
// a run could not hold, and every control byte but the line feed, turned
// into a blank), most lines take the usual path.
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_state.h"
#include "fuzz_check.h"
#include "nc/axis_scan.h"
#include "nc/nc_source.h"

namespace {

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

using scan_form = void (*)(const char*, const char*, const char*, const conversion_state&, common_lines&);

// Scans the block from each line start on, so that every line is at the
// front of a scan once, and at every place in a batch.
void check_block(std::string_view text, char behind) {
  std::vector<char> block(text.begin(), text.end());
  block.resize(text.size() + nc_text_slack, behind);
  const char* const lim = block.data() + text.size();
  conversion_state before;
  before.xx = 1.5f;
  before.yy = -2.0f;
  before.zz = 0.0f;
  for (const char* from = block.data(); from < lim;) {
    common_lines wide, baseline;
    scan_common_lines(from, lim, lim + nc_text_slack, before, wide);
    scan_common_lines_baseline(from, lim, lim + nc_text_slack, before, baseline);
    FUZZ_CHECK(wide.count == baseline.count);
    conversion_state s = before;
    const char* line = from;
    for (int k = 0; k < wide.count; ++k) {
      const char* const lf = static_cast<const char*>(std::memchr(line, '\n', static_cast<std::size_t>(lim - line)));
      FUZZ_CHECK(lf != nullptr && wide.end[k] == lf + 1 && baseline.end[k] == lf + 1);
      std::string walked(line, lf);
      if (!walked.empty() && walked.back() == '\r') walked.pop_back();
      walked += '\n';
      walked.append(nc_text_slack, behind);
      s.pfil = 0;
      scan_axis_words({walked.data(), walked.size() - nc_text_slack}, s, nc_text_slack);
      for (const common_lines* got : {&wide, &baseline}) {
        FUZZ_CHECK(same_bits(got->x[k], s.xx));
        FUZZ_CHECK(same_bits(got->y[k], s.yy));
        FUZZ_CHECK(same_bits(got->z[k], s.zz));
        FUZZ_CHECK(got->axis[k] == (s.pfil != 0));
      }
      line = lf + 1;
    }
    const char* const next = static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(lim - from)));
    from = next + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const std::size_t last_lf = text.rfind('\n');
  if (last_lf == std::string::npos) return 0;
  text.resize(last_lf + 1);  // whole lines, as a block holds
  check_block(text, 'X');
  for (char& c : text) {
    const bool run_or_letter = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'X' ||
                               c == 'Y' || c == 'Z' || c == '\n' || c == '\r';
    if (!run_or_letter) c = ' ';
  }
  check_block(text, '\0');
  return 0;
}
