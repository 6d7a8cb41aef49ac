// A drawing converted on many threads onto each kind of file system a
// machine may give it, and the same drawing as one core's: FAT through
// fusefat, which refuses some writes past a file's end and leaves stale
// bytes in the gap of others, so the chunks go to it in order; tmpfs,
// where they go in order and no room is set aside; ext4 and btrfs, where
// they go at their places into room set aside.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cdl/drawing_file.h"
#include "os/file.h"
#include "program_run.h"
#include "run/parallel_convert.h"
#include "small_file_system.h"
#include "work_files.h"

namespace {

// 1.4 MB of NC, a drawing of about 5 MB: chunks enough for every thread,
// and room on a 16 MB stick for the drawing and the temporary it is
// copied from.
constexpr int many_chunks_program = 100000;

struct disk_case {
  file_system_kind kind;
  const char* size;
  const char* why;
};

const disk_case disks[] = {
    {file_system_kind::fat, "16M", "FAT through fusefat"},
    {file_system_kind::tmpfs, "64M", "tmpfs"},
    {file_system_kind::ext4, "64M", "ext4 on a loop device"},
    {file_system_kind::btrfs, "256M", "btrfs on a loop device"},
};

struct threads_case {
  parallel_settings settings;
  const char* why;
};

const threads_case eight_threads[] = {
    {{8, 4096}, "chunks of 4 KiB: hundreds of writes, which at places would pass the end"},
    {{8, 1 << 17}, "the program's chunk size"},
    {{8, 4096, 0, 1024}, "records handed on a room at a time"},
};

// Straight through the conversion, on eight threads whatever the machine's
// cores, the way the program's own threads would write.
TEST(DrawingOnEachFileSystem, EightThreadsWriteTheDrawingOfOneCore) {
  const std::string expected = zigzag_drawing(many_chunks_program);
  for (const disk_case& d : disks) {
    SCOPED_TRACE(d.why);
    scratch_dir dir;
    dir.write("part.nc", zigzag_nc(many_chunks_program));
    small_file_system disk(dir / "disk", d.size, d.kind);
    if (!disk.mounted()) {
      std::cout << "[ SKIPPED  ] " << d.why << ": " << disk.why_not() << "\n";
      continue;
    }
    for (const threads_case& c : eight_threads) {
      SCOPED_TRACE(c.why);
      const std::string name = (dir / "disk" / "part.cdl").string();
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
      struct stat st {};
      EXPECT_EQ(::fstat(out, &st), 0);
      ::close(in);
      EXPECT_EQ(::close(out), 0);  // fusefat reads a file open for writing as zeros: closed first
      EXPECT_EQ(converted, conversion_outcome::completed);
      EXPECT_EQ(finished, os::write_outcome::ok);
      EXPECT_EQ(static_cast<std::size_t>(st.st_size), expected.size());
      EXPECT_TRUE(read_file(name) == expected) << "the drawing of one core";
    }
  }
}

// The program as an operator runs it, on every core it may use (eight
// threads at most), into a new drawing on a FAT stick.
TEST(DrawingOnEachFileSystem, TheProgramOnAllCoresWritesTheDrawingOnFat) {
  scratch_dir dir;
  dir.write("part.nc", zigzag_nc(many_chunks_program));
  small_file_system fat(dir / "stick", "16M", file_system_kind::fat);
  if (!fat.mounted()) GTEST_SKIP() << fat.why_not();
  const program_result r = run_piped(dir, "part.nc\nstick/part.cdl\n");
  EXPECT_EQ(r.end(), exited(0)) << r.out;
  EXPECT_TRUE(dir.read("stick/part.cdl") == zigzag_drawing(many_chunks_program)) << "the drawing of one core";
  EXPECT_EQ(all_names_in(dir / "stick"), std::vector<std::string>{"part.cdl"});
}

}  // namespace
