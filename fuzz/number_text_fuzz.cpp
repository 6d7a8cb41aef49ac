// Fuzz target: number reading, differentially. The input is taken as a
// number text twice: as it is, and with every byte that a run could not
// hold replaced by one it could. read_number_text must agree with the
// reference reading (strtof on the decimal prefix cut here), signs and
// signed zeros included, and an axis word of each letter with that run
// must set its coordinate, divided by 1000 exactly when the run holds no
// ".", and nothing else.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "conversion_state.h"
#include "fuzz_check.h"
#include "nc/axis_scan.h"
#include "nc/nc_reader.h"
#include "reference/conversion.h"
#include "reference/number.h"

namespace {

std::string describe(float actual, float expected) {
  char text[96];
  std::snprintf(text, sizeof text, "%a (bits %08x) instead of %a (bits %08x)", static_cast<double>(actual),
                std::bit_cast<std::uint32_t>(actual), static_cast<double>(expected),
                std::bit_cast<std::uint32_t>(expected));
  return text;
}

bool same_float(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// Bytes that may be read behind a text or line, as the reader leaves them:
// digits and points, which must never be taken.
constexpr std::string_view bytes_behind = "9.99999999.999999.99999999.99999";
static_assert(bytes_behind.size() == nc_text_slack);

// The text in a buffer of exactly its size, so that a read past its end is
// an overflow the sanitizer sees; and again with readable bytes behind it.
void check_reading(std::string_view text) {
  const auto copy = std::make_unique_for_overwrite<char[]>(text.size() + nc_text_slack);
  if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
  const float expected = reference::read_number(text);
  const float value = read_number_text(std::string_view(copy.get(), text.size()));
  FUZZ_CHECK_WITH(same_float(value, expected), describe(value, expected));
  std::memcpy(copy.get() + text.size(), bytes_behind.data(), nc_text_slack);
  const float wide = read_number_text(std::string_view(copy.get(), text.size()), nc_text_slack);
  FUZZ_CHECK_WITH(same_float(wide, expected), "with bytes behind: " + describe(wide, expected));
}

// The run of an axis word for letter: run characters stay, every other
// byte becomes one of them, digits most often.
std::string as_run(std::string_view bytes, char letter) {
  constexpr std::string_view alphabet = "0123456789012345.-+ ";
  std::string run;
  for (char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    run.push_back(reference::is_run_char(ch, letter) ? ch : byte % 21 == 20 ? letter : alphabet[byte % 20]);
  }
  return run;
}

// The NC line letter + run + line feed, scanned from the point (7, 8, 9),
// with nothing behind it and with readable bytes behind it.
void check_axis_word(char letter, std::string_view run, std::size_t readable_after) {
  const std::string line = letter + std::string(run) + "\n";
  const auto b = std::make_unique_for_overwrite<char[]>(line.size() + readable_after);
  std::memcpy(b.get(), line.data(), line.size());
  std::memcpy(b.get() + line.size(), bytes_behind.data(), readable_after);
  conversion_state s;
  s.xx = 7;
  s.yy = 8;
  s.zz = 9;
  scan_axis_words(std::string_view(b.get(), line.size()), s, readable_after);

  float expected = reference::read_number(run);
  if (run.find('.') == std::string_view::npos) expected = expected / 1000.0f;
  const float got[] = {s.xx, s.yy, s.zz};
  const float untouched[] = {7, 8, 9};
  for (int axis = 0; axis < 3; ++axis) {
    const float want = "XYZ"[axis] == letter ? expected : untouched[axis];
    FUZZ_CHECK_WITH(same_float(got[axis], want), std::string(1, "XYZ"[axis]) + ": " + describe(got[axis], want));
  }
  FUZZ_CHECK(s.pfil == 1);
  FUZZ_CHECK(s.delychk == 0 && s.colochk == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check_reading(bytes);
  for (char letter : {'X', 'Y', 'Z'}) {
    const std::string run = as_run(bytes, letter);
    check_reading(run);
    check_axis_word(letter, run, 0);
    check_axis_word(letter, run, nc_text_slack);
  }
  return 0;
}
