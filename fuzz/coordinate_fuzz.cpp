// Fuzz target: coordinate text, differentially. Every four bytes of the
// input are one float's bit pattern; format_coordinate must give the text
// of the independent reference: below 10^18 the C library's exact "%.3f" of
// the value widened to double (ties to even), from 10^18 on the float's
// exact integer rounded at its 18th significant digit.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "cdl/coordinate.h"
#include "fuzz_check.h"
#include "reference/coordinate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly the room the interface promises is enough, so that a byte
  // written past it is an overflow the sanitizer sees.
  const auto out = std::make_unique_for_overwrite<char[]>(coordinate_text_max);
  const auto record = std::make_unique_for_overwrite<char[]>(coordinate_text_max);
  const auto copy = std::make_unique_for_overwrite<char[]>(coordinate_text_max);
  for (std::size_t at = 0; at + 4 <= size; at += 4) {
    std::uint32_t bits;
    std::memcpy(&bits, data + at, 4);
    const float v = std::bit_cast<float>(bits);
    if (!std::isfinite(v)) continue;  // the writer only ever gets finite coordinates
    const std::size_t n = format_coordinate(v, out.get());
    FUZZ_CHECK(n <= coordinate_text_max);
    const std::string text(out.get(), n);
    const std::string expected = reference::coordinate(v);
    FUZZ_CHECK_WITH(text == expected, "bits " + std::to_string(bits) + ": " + text + " instead of " + expected);
    // The form that writes the record and the cache at once writes the same text at both.
    FUZZ_CHECK(format_coordinate(v, record.get(), copy.get()) == n);
    FUZZ_CHECK(std::string(record.get(), n) == expected && std::string(copy.get(), n) == expected);
  }
  return 0;
}
