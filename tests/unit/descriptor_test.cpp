// The reader, the threaded conversion and the drawing writer on POSIX file
// descriptors: a file read in blocks of the reader's own size, blocks cut
// exactly where the test chooses, a read that fails and a write that
// fails. The Windows platform layer's own tests do the like on handles.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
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

// A drawing that takes bytes only in order gets its chunks in order, each
// written by whichever thread finds it due: the same drawing as the one
// written at places in a file.
TEST(ConvertInParallel, IntoAPipeTheChunksGoInOrder) {
  std::string nc;
  for (int k = 0; k < 3000; ++k) nc.append("X").append(std::to_string(k % 97)).append(" Y-").append(std::to_string(k % 13)).append(".5\n");
  nc += std::string(5000, 'Z') + "\nX1.\r\n";
  const std::string expected = drawing_converted(nc).bytes;
  for (const auto& settings : settings_table) {
    SCOPED_TRACE("threads " + std::to_string(settings.workers) + ", chunk size " + std::to_string(settings.chunk_size));
    EXPECT_SAME_BYTES(drawing_converted_in_parallel(nc, settings).bytes, expected);  // at places
    const os::file nc_file = drawing_in_memory_detail::memory_file();
    ASSERT_TRUE(os::write_all(nc_file.get(), nc.data(), nc.size()) && os::rewind(nc_file.get()));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string piped;
    std::thread reader([&] {
      char block[4096];
      for (ssize_t got; (got = ::read(ends[0], block, sizeof block)) > 0;) piped.append(block, static_cast<std::size_t>(got));
    });
    conversion_outcome outcome;
    os::write_outcome finish;
    {
      drawing_file gg(os::handle{ends[1]});
      outcome = convert_in_parallel(nc_file.get(), gg, settings);
      finish = gg.finish();
    }
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_EQ(outcome, conversion_outcome::completed);
    EXPECT_EQ(finish, os::write_outcome::ok);
    EXPECT_SAME_BYTES(piped, expected);
  }
}

// Which open files take writes at any place, and the writes at places.
TEST(WritePosition, OnlyARegularFileNotAppendingTakesWritesAtPlaces) {
  char name[] = "/tmp/nc2cdl-place-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "VIEW", 4), 4);
  EXPECT_EQ(os::write_position(os::handle{fd}), std::optional<std::uint64_t>(4));
  ASSERT_TRUE(os::write_all_at(os::handle{fd}, "cd", 2, 6));
  ASSERT_TRUE(os::write_all_at(os::handle{fd}, "ab", 2, 4));
  ASSERT_TRUE(os::set_write_position(os::handle{fd}, 8));
  ASSERT_EQ(::write(fd, "!", 1), 1);
  char back[9] = {};
  EXPECT_EQ(::pread(fd, back, 9, 0), 9);
  EXPECT_EQ(std::string(back, 9), "VIEWabcd!");
  const int appending = ::open(name, O_WRONLY | O_APPEND);
  EXPECT_EQ(os::write_position(os::handle{appending}), std::nullopt) << "a write at a place would go to the end";
  ::close(appending);
  ::close(fd);
  ::unlink(name);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  EXPECT_EQ(os::write_position(os::handle{ends[1]}), std::nullopt);
  ::close(ends[0]);
  ::close(ends[1]);
  const int device = ::open("/dev/null", O_WRONLY);
  EXPECT_EQ(os::write_position(os::handle{device}), std::nullopt);
  ::close(device);
}

// A drawing of many buffers gets room set aside on the disk ahead of its
// writes, where the file system can; what is left over is given back at
// the end, on both ways of writing. A file written in front of its end
// is never cut.
TEST(DrawingFile, RoomSetAsideAheadIsGivenBack) {
  std::string nc;
  for (int k = 0; k < 120000; ++k) nc.append("X").append(std::to_string(k % 997)).append(".25 Y-3.5 Z").append(std::to_string(k % 7)).append("\n");
  const std::string expected = drawing_converted(nc).bytes;  // about 6 MB
  for (const auto& settings : {parallel_settings{0, 4096}, parallel_settings{2, 4096}, parallel_settings{8, 4096}}) {
    SCOPED_TRACE(settings.workers == 0   ? "the per-line loop"
                 : settings.workers == 2 ? "chunks written in order"
                                         : "chunks written at their places");
    char name[] = "/tmp/nc2cdl-room-XXXXXX";
    const int out = ::mkstemp(name);
    ASSERT_GE(out, 0);
    const os::file nc_file = drawing_in_memory_detail::memory_file();
    ASSERT_TRUE(os::write_all(nc_file.get(), nc.data(), nc.size()) && os::rewind(nc_file.get()));
    {
      drawing_file gg(os::handle{out});
      ASSERT_EQ(convert_in_parallel(nc_file.get(), gg, settings), conversion_outcome::completed);
      ASSERT_EQ(gg.finish(), os::write_outcome::ok);
    }
    struct stat st;
    ASSERT_EQ(::fstat(out, &st), 0);
    EXPECT_EQ(static_cast<std::size_t>(st.st_size), expected.size());
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, expected.size() + (std::uint64_t{1} << 20))
        << "room left set aside behind the drawing";
    EXPECT_SAME_BYTES(drawing_in_memory_detail::file_bytes(os::handle{out}), expected);
    ::close(out);
    ::unlink(name);
  }

  char name[] = "/tmp/nc2cdl-room-XXXXXX";
  const int out = ::mkstemp(name);
  ASSERT_GE(out, 0);
  const std::string before(8 << 20, 'x');
  ASSERT_TRUE(os::write_all(os::handle{out}, before.data(), before.size()) && os::rewind(os::handle{out}));
  {
    drawing_file gg(os::handle{out});
    point_texts texts;
    for (int k = 0; k < 100000; ++k) write_move(gg, {1, 2, 3}, {4, 5, static_cast<float>(k)}, colour_odd_line, texts);
    ASSERT_EQ(gg.finish(), os::write_outcome::ok);
  }
  struct stat st;
  ASSERT_EQ(::fstat(out, &st), 0);
  EXPECT_EQ(static_cast<std::size_t>(st.st_size), before.size()) << "the file was cut behind the drawing";
  ::close(out);
  ::unlink(name);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;  // the sanitizers' shadow memory takes far more address space
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// The address space this process takes now, in bytes.
std::uint64_t address_space_in_use() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  unsigned long long pages = 0;
  if (statm == nullptr || std::fscanf(statm, "%llu", &pages) != 1) pages = 0;
  if (statm != nullptr) std::fclose(statm);
  return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// A drawing a hundred times the size of its NC program converts on eight
// threads (and on two) in a process held to 32 MiB of address space more
// than the test takes already (as ulimit -v holds a program in a small
// container), with the drawing of the per-line loop: no chunk's records
// grow with the drawing, and the threads' stacks are small.
TEST(ConvertInParallel, ADrawingManyTimesItsProgramConvertsInASmallAddressSpace) {
  if (sanitized) GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address-space limit";
  const std::string far = "340000000000000000000000000000000000000.";
  std::string nc = "Y-" + far + " Z-" + far + "\n";
  for (int k = 0; k < 300000; ++k) nc += "X\n";
  const std::string expected = drawing_converted(nc).bytes;  // about 60 MB
  ASSERT_GT(expected.size(), 50 * (std::size_t{1} << 20));
  for (const std::size_t threads : {std::size_t{2}, std::size_t{8}}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const os::file nc_file = drawing_in_memory_detail::memory_file();
    const os::file out = drawing_in_memory_detail::memory_file();
    ASSERT_TRUE(os::write_all(nc_file.get(), nc.data(), nc.size()) && os::rewind(nc_file.get()));
    const rlim_t limit = address_space_in_use() + (rlim_t{32} << 20);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Exit 0: the drawing; 1: another drawing; 2: the conversion failed;
      // 3: no limit. Running out of memory aborts.
      const rlimit r{limit, limit};
      if (::setrlimit(RLIMIT_AS, &r) != 0) ::_exit(3);
      drawing_file gg(out.get());
      const parallel_settings settings{threads, default_parallel_settings().chunk_size};
      if (convert_in_parallel(nc_file.get(), gg, settings) != conversion_outcome::completed ||
          gg.finish() != os::write_outcome::ok)
        ::_exit(2);
      static char piece[1 << 16];
      std::size_t at = 0;
      for (;;) {
        const ssize_t got = ::pread(static_cast<int>(out.get().value), piece, sizeof piece, static_cast<off_t>(at));
        if (got <= 0) break;
        if (expected.compare(at, static_cast<std::size_t>(got), piece, static_cast<std::size_t>(got)) != 0)
          ::_exit(1);
        at += static_cast<std::size_t>(got);
      }
      ::_exit(at == expected.size() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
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
