// NC reader: DOS text in, complete lines out. The same bytes must give the
// same lines whether they come from memory or from a file descriptor, and
// however the descriptor divides them into blocks.
#include "nc/nc_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_support.h"

namespace {

using lines = std::vector<std::string>;

// Reports the first line that differs instead of printing every line.
void expect_same_lines(const lines& actual, const lines& expected) {
  const std::size_t n = std::min(actual.size(), expected.size());
  for (std::size_t k = 0; k < n; ++k) {
    if (actual[k] != expected[k]) {
      ADD_FAILURE() << "line " << k + 1 << " differs: " << testing::PrintToString(actual[k])
                    << " expected " << testing::PrintToString(expected[k]);
      return;
    }
  }
  EXPECT_EQ(actual.size(), expected.size()) << "number of lines";
}

// Every line the reader hands on, each with its line feed; the parts of a
// line longer than a block are joined again. No part holds a line feed.
lines lines_read(nc_reader& ff) {
  lines out;
  std::string part_read;
  read_outcome r;
  while ((r = read_nc_line(ff)) == read_outcome::line || r == read_outcome::part_of_line) {
    const std::string_view l = ff.line();
    if (r == read_outcome::part_of_line) {
      EXPECT_EQ(l.find('\n'), std::string_view::npos);
      part_read += l;
      continue;
    }
    EXPECT_FALSE(l.empty());
    if (!l.empty()) {
      EXPECT_EQ(l.back(), '\n');
    }
    out.push_back(part_read + std::string(l));
    part_read.clear();
  }
  EXPECT_EQ(r, read_outcome::end_of_input);
  return out;
}

lines lines_read(std::string_view nc_bytes) {
  nc_reader ff(nc_bytes);
  return lines_read(ff);
}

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
struct nc_file_builder {
  std::string file;
  lines expected;

  // A line of the file: text, then end. CRs anywhere are removed from the line.
  void line(std::string_view text, std::string_view end = "\r\n") {
    file.append(text).append(end);
    std::string l;
    for (char ch : std::string(text) + std::string(end))
      if (ch != '\r') l += ch;
    expected.push_back(l);
  }

  // Ordinary lines of varying length until the file is exactly offset bytes long.
  void fill_to(std::size_t offset) {
    for (unsigned k = 0; offset - file.size() > 102; ++k) {
      // Appended piece by piece: a literal in front of a temporary string
      // makes g++ 12 at -O3 warn falsely (-Wrestrict, GCC bug 105329).
      std::string text = "N";
      text.append(std::to_string(k)).append(" G01 X").append(std::to_string(k % 977)).append(".5");
      text.append(k % 61, ' ');
      line(text);
    }
    line(std::string(offset - file.size() - 2, 'Y'));
  }
};

TEST(ReadNcLine, FileLargerThanAReadBlock) {
  constexpr std::size_t block = std::size_t{1} << 18;  // the size the reader asks for per read
  nc_file_builder nc;
  nc.fill_to(block - 3);
  nc.line("X1");  // CR as the last byte of block 1, its LF the first of block 2
  nc.fill_to(2 * block - 3);
  nc.line("Y2\rZ3", "\n");  // a lone CR ends block 2 in the middle of a line
  nc.fill_to(3 * block - 4);
  nc.line("X9");  // the LF is the last byte of block 3
  nc.line(std::string(block + 12345, 'Z'));  // one line longer than a whole block
  nc.fill_to(5 * block - 10);
  nc.file += "G01 X5\x1aY6\r\nX7\r\n";  // Ctrl-Z ends the input inside block 5
  nc.file.append(block, '\n');           // none of these lines is read

  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(nc.file.data(), 1, nc.file.size(), f), nc.file.size());
  ASSERT_EQ(std::fflush(f), 0);
  const int fd = ::dup(::fileno(f));
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  {
    nc_reader ff(os::handle{fd});
    expect_same_lines(lines_read(ff), nc.expected);
  }
  ::close(fd);
  std::fclose(f);
  expect_same_lines(lines_read(nc.file), nc.expected);
}

// A sequenced-packet socket hands back one write per read, so the test
// chooses exactly where the reader's blocks begin and end.
lines lines_in_blocks(const std::vector<std::string_view>& blocks) {
  int sv[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
  for (auto b : blocks) {
    if (!b.empty()) {  // an empty packet would read as the end of the file
      EXPECT_EQ(::write(sv[0], b.data(), b.size()), static_cast<ssize_t>(b.size()));
    }
  }
  ::shutdown(sv[0], SHUT_WR);
  lines out;
  {
    nc_reader ff(os::handle{sv[1]});
    out = lines_read(ff);
  }
  ::close(sv[0]);
  ::close(sv[1]);
  return out;
}

TEST(ReadNcLine, BlockBoundariesChangeNothing) {
  const std::string text = bytes("%\r\nX1\rY2\r\r\n\nG1\0X5\r\n\xffZ3\r\nX4\x1a\nX5\n");
  const lines expected = {"%\n", "X1Y2\n", "\n", bytes("G1\0X5\n"), "\xffZ3\n"};
  const std::string_view t = text;
  for (std::size_t cut1 = 0; cut1 <= t.size(); ++cut1) {
    for (std::size_t cut2 = cut1; cut2 <= t.size(); ++cut2) {
      SCOPED_TRACE("blocks cut at " + std::to_string(cut1) + " and " + std::to_string(cut2));
      expect_same_lines(
          lines_in_blocks({t.substr(0, cut1), t.substr(cut1, cut2 - cut1), t.substr(cut2)}),
          expected);
    }
  }
  std::vector<std::string_view> single_bytes;
  for (std::size_t k = 0; k < t.size(); ++k) single_bytes.push_back(t.substr(k, 1));
  SCOPED_TRACE("one byte per block");
  expect_same_lines(lines_in_blocks(single_bytes), expected);
}

TEST(ReadNcLine, ReadErrorIsNotEndOfInput) {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY);  // reading a directory fails
  ASSERT_GE(fd, 0);
  {
    nc_reader ff(os::handle{fd});
    EXPECT_EQ(read_nc_line(ff), read_outcome::read_error);
  }
  ::close(fd);
}

// The blocks of the source as the chunks and the reader take them: whole
// lines only, cut at the first Ctrl-Z, and a line longer than the buffer
// either held for a larger one or handed on in parts.
TEST(NcSource, BlocksOfWholeLines) {
  std::string buffer(64, '?');
  auto block_of = [&](nc_source& source, std::size_t capacity, bool parts) {
    const nc_block got = parts ? source.fill(buffer.data(), capacity) : source.fill_lines(buffer.data(), capacity);
    return std::pair{got.kind, buffer.substr(0, got.size)};
  };
  using kind = block_kind;
  {
    nc_source source("X1\nY2\r\nZ3\nX4");
    EXPECT_EQ(block_of(source, 8, false), std::pair(kind::lines, std::string("X1\nY2\r\n")));  // Z held
    EXPECT_EQ(block_of(source, 8, false), std::pair(kind::lines, std::string("Z3\n")));
    EXPECT_EQ(block_of(source, 8, false), std::pair(kind::ended, std::string()))
        << "a last line without a line feed is dropped";
  }
  {
    nc_source source("X1\nY2\x1a\nZ3\n");
    EXPECT_EQ(block_of(source, 20, false), std::pair(kind::lines, std::string("X1\n")));
    EXPECT_EQ(block_of(source, 20, false), std::pair(kind::ended, std::string())) << "nothing behind the Ctrl-Z";
  }
  {
    nc_source source("X123456789\nY1\n");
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
