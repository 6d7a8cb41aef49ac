// Lines longer than the reader's block are read and scanned in parts, one
// block at a time: wherever a part ends, the drawing is the one the line
// gives when it is short enough to be read whole.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "run/parallel_convert.h"
#include "support/drawing_in_memory.h"
#include "test_support.h"

namespace {

// The reader's block: a line longer than this comes in parts, the first
// ending this many bytes behind the line's start.
constexpr std::size_t block = std::size_t{1} << 18;

// Text with no axis letter, NUL, CR, line feed or Ctrl-Z, which the walk
// steps over.
std::string filler(std::size_t n) {
  const std::string_view words = "N10 G01 F200 M08 (COMMENT) ";
  std::string f;
  while (f.size() < n) f += words;
  f.resize(n);
  return f;
}

struct cut_case {
  std::string line;  // the long line's text after the filler, its line feed included
  std::size_t at;    // the first part ends this many bytes into it
  const char* why;
};

// The lines around the long one make the state it leaves show in the
// records: the point before it and after it, and the count.
const std::string before = "G00 X1. Y2. Z3.\n";
const std::string after = "X4.\nG01 Y5\nZ\n";

// The drawing of the file with a long line whose first part ends `at` bytes
// into `line` must be the drawing of the file with just `line` there.
void expect_same_drawing_when_cut(const cut_case& c) {
  SCOPED_TRACE(testing::PrintToString(c.line) + " cut at " + std::to_string(c.at) + ": " + c.why);
  const std::string short_file = before + c.line + after;
  const std::string long_file = before + filler(block - c.at) + c.line + after;
  EXPECT_SAME_BYTES(drawing_of(long_file), drawing_of(short_file));
}

TEST(LongLines, PartsEndAnywhereAndTheDrawingIsTheSame) {
  const cut_case cases[] = {
      {"X12.5 Y3\n", 2, "inside a number"},
      {"X12.5 Y3\n", 3, "at the point of a number"},
      {"X12.5 Y3\n", 1, "between a letter and its number"},
      {"X12.5 Y3\n", 0, "in front of the letter"},
      {"X    12.5\n", 3, "inside a run of blanks before the number"},
      {"X1    .5\n", 4, "inside a run of blanks before a point that decides the division"},
      {"X-.5\n", 2, "between the sign and the point"},
      {"X1Y2Z3\n", 2, "at the ending character: the pass goes on with Y"},
      {"Y1X2\n", 2, "an X ending a Y run at a part's start is still stepped over"},
      {"Z1 X2\n", 3, "and so is one behind a blank"},
      {"X1Y\n", 3, "a letter last in a part, its run empty"},
      {"X1\r2 Y3\n", 3, "a CR at a part's end joins its two sides"},
      {"X1\r2 Y3\n", 2, "a CR at a part's start"},
      {"X1 Y2\r\n", 6, "the CR of CR LF ends a part"},
      {"\r\rX5\n", 1, "CRs on both sides of the cut"},
      {"X1\x1aY2\n", 3, "a Ctrl-Z at a part's start: the input ends in this line"},
      {"X1\x1aY2\n", 2, "a Ctrl-Z at a part's end"},
      {std::string("G1\0X5\n", 6), 3, "a NUL the walk meets stops it in the next part too"},
      {std::string("X1\0Y2\n", 6), 2, "a NUL ending a run is stepped over"},
      {"X1.000000059604644775390625" + std::string(300, '0') + "1\n", 150,
       "a tie broken by a digit in the next part"},
      {"X16777219\n", 5, "an integer rounded before the division by 1000"},
      {"Y-" + std::string(45, '9') + "\n", 20, "overflow saturates before the division"},
  };
  for (const auto& c : cases) expect_same_drawing_when_cut(c);
}

// A run or a number over several whole parts keeps only what decides its
// value; the drawing is that of a short text with the same value.
TEST(LongLines, RunsLongerThanAPart) {
  const struct {
    std::string long_line, short_line;
    const char* why;
  } cases[] = {
      {"X" + std::string(3 * block, ' ') + "1.5\n", "X 1.5\n", "blanks over several parts"},
      {"X1." + std::string(3 * block, '0') + "1\n", "X1.\n", "a fraction of a million digits"},
      {"Y1" + std::string(3 * block, '0') + "\n", "Y1" + std::string(50, '0') + "\n",
       "an integer of a million digits saturates"},
      {"Z0." + std::string(3 * block, '0') + "5\n", "Z0.0\n", "a fraction far below the range is zero"},
      {"X1" + std::string(3 * block, '.') + "\n", "X1.\n", "a point anywhere in the run counts"},
      {filler(3 * block) + "X7\n", "X7\n", "a word after parts of filler"},
      {std::string("G1\0", 3) + filler(3 * block) + "X7\n", std::string("G1\0X7\n", 6),
       "a NUL early in a long line: no word after it counts"},
      {"X1" + std::string(3 * block, '\r') + "2\n", "X12\n", "CRs over several parts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_SAME_BYTES(drawing_of(before + c.long_line + after), drawing_of(before + c.short_line + after));
  }
}

// The file without any line feed writes the VIEW record alone.
TEST(LongLines, NoLineFeedAtAll) {
  EXPECT_SAME_BYTES(drawing_of(filler(3 * block) + "X1 Y2\n" + filler(block)), drawing_of(""));
}

// From a line longer than a chunk on, the rest of the file goes through the
// per-line loop on the reading thread, that line's held bytes first.
TEST(LongLines, ChunksHandOnToOneThreadAtALineLongerThanAChunk) {
  std::string ordinary;
  // Appended piece by piece: a literal in front of a temporary string trips
  // a false -Wrestrict in g++ 12 at -O3.
  for (int k = 0; k < 3000; ++k) {
    ordinary += 'N';
    ordinary += std::to_string(k);
    ordinary += " X";
    ordinary += std::to_string(k % 97);
    ordinary += " Y-1.5\r\n";
  }
  const std::string nc = ordinary + filler(block + 777) + "X1\r2 Y" + std::string(2 * block, '3') + "\n" + ordinary;
  const std::string expected = drawing_of(nc);
  for (const parallel_settings settings : {parallel_settings{2, 4096}, parallel_settings{3, std::size_t{1} << 16},
                                           parallel_settings{2, block + 100}}) {
    SCOPED_TRACE("chunk size " + std::to_string(settings.chunk_size));
    const drawing_in_memory d = drawing_converted_in_parallel(nc, settings);
    EXPECT_TRUE(d.ok());
    EXPECT_SAME_BYTES(d.bytes, expected);
  }
}

}  // namespace
