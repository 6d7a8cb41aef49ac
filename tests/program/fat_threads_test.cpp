// A drawing on FAT through fusefat, which refuses some writes past a
// file's end and leaves stale bytes in the gap of others, converted on
// many threads: the chunks reach the file in order, and the drawing is
// the one of a single core.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "cdl/drawing_file.h"
#include "fat_image.h"
#include "os/file.h"
#include "program_run.h"
#include "run/parallel_convert.h"
#include "work_files.h"

namespace {

// 1.4 MB of NC, a drawing of about 5 MB: chunks enough for every thread,
// and room on the stick for the drawing and the temporary it is copied
// from.
constexpr int many_chunks_program = 100000;

struct threads_case {
  parallel_settings settings;
  const char* why;
};

// Straight through the conversion, on eight threads whatever the machine's
// cores: chunks of 4 KiB, so that hundreds of them are written, the way
// the program's own threads would write them.
TEST(DrawingOnFat, EightThreadsWriteTheChunksInOrder) {
  scratch_dir dir;
  const std::string nc = zigzag_nc(many_chunks_program);
  dir.write("part.nc", nc);
  fat_file_system fat(dir / "stick");
  if (!fat.mounted()) GTEST_SKIP() << fat.why_not();
  const threads_case cases[] = {
      {{8, 4096}, "eight threads, chunks of 4 KiB: hundreds of writes, which at places would pass the end"},
      {{8, 1 << 17}, "the program's chunk size"},
      {{8, 4096, 0, 1024}, "records handed on a room at a time, in order too"},
  };
  for (const threads_case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string name = (dir / "stick" / "part.cdl").string();
    std::filesystem::remove(name);
    const int in = ::open((dir / "part.nc").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    conversion_outcome converted;
    os::write_outcome finished;
    {
      drawing_file gg(os::handle{out});
      converted = convert_in_parallel(os::handle{in}, gg, c.settings);
      finished = gg.finish();
    }
    ::close(in);
    EXPECT_EQ(::close(out), 0);  // fusefat reads a file open for writing as zeros: closed first
    EXPECT_EQ(converted, conversion_outcome::completed);
    EXPECT_EQ(finished, os::write_outcome::ok);
    EXPECT_TRUE(read_file(name) == zigzag_drawing(many_chunks_program)) << "the drawing of one core";
  }
}

// The program as an operator runs it, on every core it may use (eight
// threads at most), into a new drawing on the stick.
TEST(DrawingOnFat, TheProgramOnAllCoresWritesTheDrawing) {
  scratch_dir dir;
  dir.write("part.nc", zigzag_nc(many_chunks_program));
  fat_file_system fat(dir / "stick");
  if (!fat.mounted()) GTEST_SKIP() << fat.why_not();
  const program_result r = run_piped(dir, "part.nc\nstick/part.cdl\n");
  EXPECT_EQ(r.end(), exited(0)) << r.out;
  EXPECT_TRUE(dir.read("stick/part.cdl") == zigzag_drawing(many_chunks_program)) << "the drawing of one core";
  EXPECT_EQ(all_names_in(dir / "stick"), std::vector<std::string>{"part.cdl"});
}

}  // namespace
