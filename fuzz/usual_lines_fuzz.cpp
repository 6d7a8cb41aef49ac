// Fuzz target: the scan of the usual lines straight from a block, against
// the walk. The input's whole lines are a block, with readable bytes
// behind them as the reader has; every line the scan takes, in each form
// the build has, must set the axes the walk sets, to coordinates whose
// drawing texts are those of the walk's floats, and both forms must take
// the same lines. With the input's lines also held as digits-and-letters
// lines (every byte a run could not hold, and every control byte but the
// line feed, turned into a blank), most lines take the usual path.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "support/usual_lines_check.h"

namespace {

// Scans the block from each line start on, so that every line is at the
// front of a scan once, and at every place in a batch.
void check_block(std::string_view text, char behind) {
  for (std::size_t from = 0; from < text.size();) {
    const std::string_view rest = text.substr(from);
    const usual_lines_result wide = check_usual_lines(scan_usual_lines, rest, behind);
    const usual_lines_result baseline = check_usual_lines(scan_usual_lines_baseline, rest, behind);
    if (!wide.fault.empty()) fuzz_failure("the widest form takes lines as the walk does", __LINE__, wide.fault);
    if (!baseline.fault.empty()) fuzz_failure("the baseline form takes lines as the walk does", __LINE__, baseline.fault);
    FUZZ_CHECK(wide.taken == baseline.taken);
    from = text.find('\n', from) + 1;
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
