// The reader, the threaded conversion and the drawing writer on POSIX file
// descriptors: a file read in blocks of the reader's own size, blocks cut
// exactly where the test chooses, a read that fails and a write that
// fails. The Windows platform layer's own tests do the like on handles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cdl/records.h"
#include "nc/nc_reader.h"
#include "nc_lines.h"
#include "parallel_settings_table.h"
#include "record_moves.h"
#include "run/parallel_convert.h"
#include "test_support.h"

namespace {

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

TEST(ConvertInParallel, ReadErrorIsReported) {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY);  // reading a directory fails
  ASSERT_GE(fd, 0);
  for (const auto& settings : settings_table) {
    const drawing_in_memory d =
        drawing_written([&](drawing_file& gg) { return convert_in_parallel(os::handle{fd}, gg, settings); });
    EXPECT_EQ(d.conversion, conversion_outcome::read_failed);
  }
  ::close(fd);
}

TEST(DrawingFile, AFailedWriteFailsTheClose) {
  for (std::size_t records : {std::size_t{0}, std::size_t{20000}}) {  // at the close, or mid-run
    SCOPED_TRACE(records);
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    drawing_file gg(os::handle{fd});
    write_view_record(gg);
    point_texts texts;
    for (std::size_t k = 0; k < records; ++k) write_move(gg, {1, 2, 3}, {4, 5, 6}, colour_odd_line, texts);
    EXPECT_EQ(gg.finish(), os::write_outcome::failed);
  }
}

}  // namespace
