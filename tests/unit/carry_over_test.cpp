// The carry-over after complete lines: one line at a time in the per-line
// loop, a chunk's lines at once when the chunk hands its state on.
#include "conversion_state.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "nc/chunk_state.h"

namespace {

constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();

struct carry_case {
  std::int32_t delychk;  // the count before
  std::size_t lines;     // lines carried over
  std::int32_t expected;
  const char* why;
};

// An NC file of 2^31 line feeds (2 GiB) takes the count past the largest
// 32-bit value. Wrapped, the count is undefined behaviour, and 2^32 lines
// on it is 0 again, so that line would be taken for the first of the file
// and lose its record. The rows are carried over three ways: line by line,
// all at once, and as the state a chunk of that many lines hands on.
TEST(CarryOver, CountsFlipsAndStopsAtTheLargestCount) {
  const carry_case cases[] = {
      {0, 1, 1, "the first line"},
      {0, 2, 2, "two lines: the colour sign back where it was"},
      {7, 5, 12, "an odd number of lines flips the colour sign"},
      {largest - 1, 1, largest, "the count reaches its largest value"},
      {largest - 1, 3, largest, "and stops there"},
      {largest - 2, 4, largest, "an even number of lines past the largest count"},
      {largest, 1, largest, "at the largest value already"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    conversion_state before;
    before.delychk = c.delychk;
    before.colochk = -1;
    before.xx = 1, before.yy = 2, before.zz = 3;
    before.pfil = 1;
    const std::int32_t colour = c.lines % 2 != 0 ? 1 : -1;

    conversion_state one_by_one = before;
    for (std::size_t k = 0; k < c.lines; ++k) carry_over(one_by_one, 1);
    conversion_state at_once = before;
    carry_over(at_once, c.lines);
    // Lines without axis words: the chunk leaves the point where it was.
    const conversion_state chunk = state_after_chunk(std::string(c.lines, '\n'), before);

    for (const conversion_state& s : {one_by_one, at_once, chunk}) {
      EXPECT_EQ(s.delychk, c.expected);
      EXPECT_EQ(s.colochk, colour);
      EXPECT_EQ(s.xold, 1.0f);
      EXPECT_EQ(s.yold, 2.0f);
      EXPECT_EQ(s.zold, 3.0f);
      EXPECT_EQ(s.pfil, 0);
    }
  }
}

}  // namespace
