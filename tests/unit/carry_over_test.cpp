// The carry-over after every complete line, at the end of its line count.
#include "conversion_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// An NC file of 2^31 line feeds (2 GiB) takes the count past the largest
// 32-bit value. Wrapped, the count is undefined behaviour, and 2^32 lines
// on it is 0 again, so that line would be taken for the first of the file
// and lose its record.
TEST(CarryOver, LineCountNeverOverflowsAndNeverComesBackToTheFirstLine) {
  constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();
  volatile std::int32_t start = largest - 1;  // not folded away at compile time
  conversion_state s;
  s.delychk = start;
  for (int line = 0; line < 3; ++line) {
    carry_over(s);
    EXPECT_EQ(s.delychk, largest);
  }
}

}  // namespace
