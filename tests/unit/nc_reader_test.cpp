// NC reader: DOS text in, complete lines out. The same bytes must give the
// same lines whether they come from memory or from a file, and however the
// file divides them into blocks (descriptor_test.cpp, on POSIX descriptors).
#include "nc/nc_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nc_lines.h"
#include "test_support.h"

namespace {

struct read_case {
  std::string bytes;
  lines expected;
  const char* why;
};

TEST(ReadNcLine, DosTextConvention) {
  const read_case cases[] = {
      {"", {}, "an empty file: the first read ends the input"},
      {"X1\n", {"X1\n"}, "the last byte is a line feed: the line is handed on"},
      {"X1", {}, "a last line without a line feed is dropped"},
      {"X1\nX2", {"X1\n"}, "only the unfinished last line is dropped"},
      {"X1\r\n", {"X1\n"}, "CR LF ends a line like LF"},
      {"X1\r\r\r\n", {"X1\n"}, "every CR before the line feed is removed"},
      {"X1\rY2\n", {"X1Y2\n"}, "a CR inside a line is removed: X1 and Y2 become adjacent"},
      {"\rX1\n", {"X1\n"}, "a CR at the start of a line"},
      {"X1\n\r", {"X1\n"}, "a lone CR after the last line feed is no line"},
      {"\n", {"\n"}, "an empty line is a line of its line feed alone"},
      {"\r\n", {"\n"}, "an empty CR LF line is the same line"},
      {"\n\n\n", {"\n", "\n", "\n"}, "empty lines in a row are each handed on"},
      {"X1\nX2\x1aX3\nX4\n", {"X1\n"}, "Ctrl-Z mid-file: its line and all after it are not read"},
      {"\x1aX1\n", {}, "Ctrl-Z as the first byte: no line"},
      {"X1\n\x1a", {"X1\n"}, "Ctrl-Z right after the last line feed changes nothing"},
      {"X1\n\x1aX2\n", {"X1\n"}, "bytes behind the Ctrl-Z are never read"},
      {"X1\r\x1a\n", {}, "a CR in front of a Ctrl-Z is removed; the input ends there"},
      {"X1\n\r\x1aX2\n", {"X1\n"}, "CR then Ctrl-Z at the start of a line"},
      {"X1\x1a\x1a\n", {}, "only the first Ctrl-Z counts; nothing behind it"},
      {bytes("X1\0Y2\n"), {bytes("X1\0Y2\n")}, "NUL is an ordinary byte"},
      {bytes("\0\n"), {bytes("\0\n")}, "a line that is a NUL alone"},
      {bytes("\n\0"), {"\n"}, "a NUL after the last line feed is an unfinished line"},
      {"X\xff" "1\n\xff\nY2\n", {"X\xff" "1\n", "\xff\n", "Y2\n"}, "0xFF is a byte, not the end of input"},
      {"\x7f\x80\xfe\n", {"\x7f\x80\xfe\n"}, "high bytes pass unchanged"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    expect_same_lines(lines_read(c.bytes), c.expected);
  }
}

TEST(ReadNcLine, CrLfGivesTheSameLinesAsLf) {
  const std::string lf =
      "%\nO0001\nN10 G00 X0 Y0 Z5.\n\nN20 G01 Z-1. F100\nX10. Y0.\n(COMMENT X1)\nM30\n";
  std::vector<std::string> variants;
  for (const char* end : {"\r\n", "\r\r\n", "\n\r"}) {  // "\n\r": each CR starts the next line
    std::string v;
    for (char ch : lf) v += ch == '\n' ? std::string(end) : std::string(1, ch);
    variants.push_back(v);
  }
  const lines expected = lines_read(lf);
  ASSERT_EQ(expected.size(), 8u);
  for (const auto& v : variants) {
    SCOPED_TRACE(testing::PrintToString(v));
    expect_same_lines(lines_read(v), expected);
  }
}

// Every length from an empty line up to far beyond the 78 characters of the
// classic line buffer, and beyond a block, is handed on complete, the line
// feed last.
TEST(ReadNcLine, LinesOfAnyLengthAreHandedOnComplete) {
  const std::string pattern = "N10 G01 X-12.5 Y3 Z.75 F200 ";
  std::string file;
  lines expected;
  for (std::size_t n = 0; n <= 1200; ++n) {
    std::string text;
    for (std::size_t k = 0; k < n; ++k) text += pattern[k % pattern.size()];
    file += text + "\r\n";
    expected.push_back(text + "\n");
  }
  std::string huge(100000, 'X');
  file += huge + "\n";
  expected.push_back(huge + "\n");
  expect_same_lines(lines_read(file), expected);

  EXPECT_EQ(lines_read(std::string(78, '1') + "\n").at(0).size(), 79u) << "78 characters and LF";
  EXPECT_EQ(lines_read(std::string(79, '1') + "\n").at(0).size(), 80u) << "79 characters and LF";
}

// Builds an NC file and, beside it, the lines the reader must hand on.
// The blocks of the source as the chunks and the reader take them: whole
// lines only, cut at the first Ctrl-Z, and a line longer than the buffer
// either held for a larger one or handed on in parts.
TEST(NcSource, BlocksOfWholeLines) {
  std::string buffer(64, '?');
  auto block_of = [&](dos_text_source& source, std::size_t capacity, bool parts) {
    const dos_text_block got = parts ? source.fill(buffer.data(), capacity) : source.fill_lines(buffer.data(), capacity);
    return std::pair{got.kind, buffer.substr(0, got.size)};
  };
  using kind = block_kind;
  {
    dos_text_source source("X1\nY2\r\nZ3\nX4");
    EXPECT_EQ(block_of(source, 8, false), std::pair(kind::lines, std::string("X1\nY2\r\n")));  // Z held
    EXPECT_EQ(block_of(source, 8, false), std::pair(kind::lines, std::string("Z3\n")));
    EXPECT_EQ(block_of(source, 8, false), std::pair(kind::ended, std::string()))
        << "a last line without a line feed is dropped";
  }
  {
    dos_text_source source("X1\nY2\x1a\nZ3\n");
    EXPECT_EQ(block_of(source, 20, false), std::pair(kind::lines, std::string("X1\n")));
    EXPECT_EQ(block_of(source, 20, false), std::pair(kind::ended, std::string())) << "nothing behind the Ctrl-Z";
  }
  {
    dos_text_source source("X123456789\nY1\n");
    EXPECT_EQ(block_of(source, 4, false), std::pair(kind::longer_than_block, std::string()));
    EXPECT_EQ(source.held(), 4u) << "the bytes read stay held";
    EXPECT_EQ(block_of(source, 3, false), std::pair(kind::longer_than_block, std::string()))
        << "also for a buffer smaller than what is held";
    EXPECT_EQ(block_of(source, 3, true), std::pair(kind::part_of_line, std::string("X12")));
    EXPECT_EQ(block_of(source, 4, true), std::pair(kind::part_of_line, std::string("3456")));
    EXPECT_EQ(block_of(source, 30, false), std::pair(kind::lines, std::string("789\nY1\n")));
    EXPECT_EQ(block_of(source, 30, false), std::pair(kind::ended, std::string()));
  }
}

}  // namespace
