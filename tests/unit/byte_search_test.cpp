// The byte searches and counts of the NC reader, in whichever form this
// build has (wide or plain), against the obvious loops: every position of
// the wanted byte, every start in a sixteen-byte lane, and bytes behind the
// end that a wide load sees but must not take.
#include "nc/byte_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "nc/chunk_state.h"

namespace {

// Filler that is none of the bytes searched for, but close to them: the
// neighbours of "X" to "Z", of CR and LF, and the same with the top bit set.
const std::string filler = "W[\x0c\x0e\x09\x0b\xd8\xd9\xda\x8a\x8d\x80\xff" "AB01 .-";

std::string filler_of(std::size_t n, std::size_t seed) {
  std::string s(n, ' ');
  for (std::size_t k = 0; k < n; ++k) s[k] = filler[(k * 7 + seed) % filler.size()];
  return s;
}

// Text of `length` bytes with `ch` at `at` (none when at >= length), then
// one byte of filler and `behind` bytes up to a line-end step after it, inside a buffer that starts `offset` bytes into
// a line of loads.
struct placed {
  std::string buffer;
  std::size_t offset, length;
  const char* begin() const { return buffer.data() + offset; }
  const char* end() const { return begin() + length; }
};

placed text_with(char ch, std::size_t at, std::size_t length, std::size_t offset, char behind) {
  placed t{filler_of(offset + length + line_end_step, at + length), offset, length};
  if (at < length) t.buffer[offset + at] = ch;
  std::fill(t.buffer.begin() + static_cast<std::ptrdiff_t>(offset + length + 1), t.buffer.end(), behind);
  return t;
}

TEST(ByteSearch, FirstAndLastByteAtEveryPosition) {
  for (std::size_t length = 0; length <= 70; ++length)
    for (std::size_t offset = 0; offset < 16; offset += 5)
      for (std::size_t at = 0; at <= length; ++at) {
        SCOPED_TRACE(testing::Message() << "length " << length << ", offset " << offset << ", at " << at);
        const placed t = text_with('\n', at, length, offset, '\n');
        const char* const expected = at < length ? t.begin() + at : t.end();
        EXPECT_EQ(first_byte(t.begin(), t.end(), '\n'), expected);
        EXPECT_EQ(last_byte(t.begin(), t.end(), '\n'), at < length ? expected : nullptr);
        EXPECT_EQ(first_cr_or_lf(t.begin(), t.end()), expected) << "a line feed behind the end is not taken";
        const placed cr = text_with('\r', at, length, offset, '\r');
        EXPECT_EQ(first_cr_or_lf(cr.begin(), cr.end()), at < length ? cr.begin() + at : cr.end());
      }
}

TEST(ByteSearch, LastOfSeveral) {
  // The backward search takes the last match of a load, not the first.
  std::string text = filler_of(100, 3);
  const char* before = nullptr;  // the match placed last
  for (std::size_t at : {2u, 17u, 18u, 31u, 32u, 60u, 61u, 99u}) {
    text[at] = 'Z';
    EXPECT_EQ(last_byte(text.data(), text.data() + text.size(), 'Z'), text.data() + at);
    EXPECT_EQ(last_byte(text.data(), text.data() + at, 'Z'), before) << "the match at " << at << " is behind the end";
    before = text.data() + at;
  }
}

TEST(ByteSearch, AxisLetterOrNul) {
  for (const char ch : {'X', 'Y', 'Z', '\0'})
    for (std::size_t length = 0; length <= 40; ++length)
      for (std::size_t at = 0; at <= length; ++at) {
        SCOPED_TRACE(testing::Message() << "byte " << int{ch} << ", length " << length << ", at " << at);
        const placed t = text_with(ch, at, length, 3, 'X');
        const char* const expected = at < length ? t.begin() + at : t.end();
        EXPECT_EQ(first_axis_letter_or_nul(t.begin(), t.end(), t.end() + wide_load), expected);
        EXPECT_EQ(first_axis_letter_or_nul(t.begin(), t.end(), t.end()), expected) << "nothing readable behind";
      }
}

// The run behind an axis letter, whatever its length (one load or more),
// wherever its "." stands, and wherever the text ends.
TEST(ByteSearch, AxisRunAndItsPoint) {
  const std::string run_bytes = "0123456789 +-X";
  for (std::size_t length = 0; length <= 40; ++length)
    for (std::size_t point = 0; point <= length + 1; point += 3)
      for (std::size_t text_end : {length, length + 1, std::size_t{5}}) {
        std::string text;
        for (std::size_t k = 0; k < length; ++k) text += run_bytes[(k * 5 + length) % run_bytes.size()];
        if (point < length) text[point] = '.';
        text += "Y.5";  // ends an X run, with a "." behind it
        text += std::string(wide_load, '.');
        const char* const begin = text.data();
        const char* const end = begin + std::min(text_end, length + 3);
        SCOPED_TRACE(testing::Message() << "run " << text.substr(0, length) << ", text of " << end - begin);
        const run_span got = axis_run(begin, end, begin + text.size(), 'X');
        const run_span got_unreadable = axis_run(begin, end, end, 'X');
        const char* const expected_end = std::min(begin + length, end);
        const bool expected_point = point < length && begin + point < end;
        EXPECT_EQ(got.end, expected_end);
        EXPECT_EQ(got.point, expected_point);
        EXPECT_EQ(got_unreadable.end, expected_end) << "nothing readable behind the text";
        EXPECT_EQ(got_unreadable.point, expected_point);
      }
}

// A wide count adds up each byte lane of its loads, and a lane holds at
// most 255: lines of sixteen bytes put every line feed of a chunk in the
// same lane, hundreds of them, whichever lane the text starts in.
TEST(ByteSearch, LineFeedsPilingUpInOneLane) {
  const std::string line = "G1 X12.5 Y-3.2\r\n";
  ASSERT_EQ(line.size(), 16u);
  std::string lines;
  for (int k = 0; k < 1000; ++k) lines += line;
  for (std::size_t offset = 0; offset < 16; ++offset)
    for (std::size_t size : {std::size_t{255 * 16}, std::size_t{256 * 16}, std::size_t{300 * 16 + 7}, lines.size() - offset}) {
      SCOPED_TRACE(testing::Message() << "offset " << offset << ", size " << size);
      const std::string_view text(lines.data() + offset, size);
      EXPECT_EQ(count_line_feeds(text), static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    }
  const std::string only_line_feeds(5000, '\n');
  EXPECT_EQ(count_line_feeds(only_line_feeds), 5000u) << "every lane full many times over";
  const std::string none = filler_of(5000, 1);
  EXPECT_EQ(count_line_feeds(none), 0u);
}

}  // namespace
