// The built program when its surroundings fail: a drawing file that cannot
// be written in full, an NC file that cannot be read, refusals that must
// leave every file alone, and a console that nobody reads. Whatever goes
// wrong, a failed run never ends with status 0 and no file changes that
// the operator did not confirm.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "work_files.h"

namespace {

struct refusal_case {
  std::optional<std::string_view> input;  // none: stdin closed
  std::string_view out;                   // what the program shows after the prompts it reaches
  bool drawing_prompt;                    // whether the second prompt is reached
  const char* why;
};

const refusal_case refusals[] = {
    {std::nullopt, "", false, "stdin closed before either name"},
    {"part.nc", "", true, "the input ends before the drawing name"},
    {"part.nc\npart.cdl\nn", "File already exits! Overwrite it?(y/n):n\n", true, "the overwrite refused"},
    {"part.nc\npart.cdl\n", "File already exits! Overwrite it?(y/n):\n", true, "the input ends at the question"},
    {"part.nc\ndangling.cdl\nn", "File already exits! Overwrite it?(y/n):n\n", true,
     "a link to nowhere refused: nothing is created through it"},
    {"none.nc\npart.cdl\ny", "Can't open file none.nc\n", true, "a missing NC file; the y is never read"},
    {"sub\npart.cdl\ny", "Can't open file sub\n", true, "a directory as the NC file"},
    {"part.nc\npart.nc\ny", "Can't open file part.nc\n", true, "the NC file itself as the drawing"},
    {"part.nc\n./part.nc\ny", "Can't open file ./part.nc\n", true, "another spelling of it"},
    {"part.nc\nhere/part.nc\ny", "Can't open file here/part.nc\n", true, "a spelling through a linked directory"},
    {"part.nc\nhard.cdl\ny", "Can't open file hard.cdl\n", true, "a hard link to it"},
    {"part.nc\nsoft.cdl\ny", "Can't open file soft.cdl\n", true, "a symbolic link to it"},
    {"hard.cdl\npart.nc\ny", "Can't open file part.nc\n", true, "the NC file read through its hard link"},
    {"sub/../part.nc\nsoft.cdl\ny", "Can't open file soft.cdl\n", true, "both through other spellings"},
};

TEST(Refusal, EveryExistingFileIsLeftByteForByteAsItWasAndNothingIsCreated) {
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    lay_out_work_directory(dir);
    const auto before = snapshot(dir);
    program_options setup;
    setup.input = c.input.value_or("");
    setup.stdin_closed = !c.input;
    program_result run = run_piped(dir, setup);
    EXPECT_EQ(run.end(), exited(1));
    EXPECT_EQ(run.out, std::string(banner) + std::string(ask_nc_name) +
                           (c.drawing_prompt ? std::string(ask_drawing_name) : std::string()) + std::string(c.out));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(snapshot(dir), before);
  }
}

struct size_limit_case {
  int lines;          // of the zigzag program
  long short_by;      // how many bytes of the drawing do not fit; 0: it fits exactly
  const char* why;
};

const size_limit_case size_limits[] = {
    {short_program, 0, "a short drawing that just fits"},
    {short_program, 1, "a short drawing one byte too long: its last byte fails"},
    {short_program, 4000, "a short drawing cut in its middle"},
    {long_program, 0, "a long drawing that just fits"},
    {long_program, 1, "a long drawing one byte too long"},
    {long_program, 1'900'000, "a long drawing cut early, long before the conversion ends"},
    {short_program, -1, "no byte may be written at all"},
};

// A file size limit (ulimit -f) cuts every write at the same byte as a
// full disk would. The program must say 255 whenever the drawing is short,
// and then leave nothing under the drawing's name, nor a temporary file:
// a drawing cut short would pass for the whole tool path.
TEST(FullDisk, FileSizeLimitReachedPartwayEndsWithStatus255NeverZero) {
  for (const auto& c : size_limits) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    dir.write("part.nc", zigzag_nc(c.lines));
    const std::string drawing = zigzag_drawing(c.lines);
    const auto limit = static_cast<rlim_t>(c.short_by < 0 ? 0 : static_cast<long>(drawing.size()) - c.short_by);
    program_options setup;
    setup.input = "part.nc\npart.cdl\n";
    setup.file_size_limit = limit;
    program_result run = run_piped(dir, setup);
    EXPECT_EQ(run.end(), exited(c.short_by == 0 ? 0 : 255));
    EXPECT_EQ(run.out, prompts() + std::string(processing));
    EXPECT_EQ(run.err, "");
    if (c.short_by == 0) {
      EXPECT_EQ(dir.read("part.cdl"), drawing);
    } else {
      EXPECT_EQ(dir.names(), std::vector<std::string>{"part.nc"});
    }
  }
}

struct full_disk_case {
  int lines;            // of the zigzag program
  std::size_t filler;   // bytes already on the 64 KiB file system
  const char* why;
};

const full_disk_case full_disks[] = {
    {long_program, 0, "a long drawing fills the empty file system partway through the conversion"},
    {short_program, 60 * 1024, "a short drawing finds a file system with one page left"},
    {short_program, 64 * 1024, "a short drawing finds a full file system"},
};

// The real thing, where the machine allows it (it takes the right to mount
// a file system, which root has).
TEST(FullDisk, SmallFileSystemFilledPartwayEndsWithStatus255NeverZero) {
  for (const auto& c : full_disks) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    dir.write("part.nc", zigzag_nc(c.lines));
    small_file_system disk(dir / "disk", "64k");
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    if (c.filler > 0) {
      // As much as fits; a tmpfs counts whole pages.
      const int fd = open((dir / "disk/filler").c_str(), O_WRONLY | O_CREAT, 0644);
      ASSERT_GE(fd, 0);
      const std::string bytes(c.filler, 'f');
      (void)!write(fd, bytes.data(), bytes.size());
      close(fd);
    }
    program_result run = run_piped(dir, "part.nc\ndisk/part.cdl\n");
    EXPECT_EQ(run.end(), exited(255));
    EXPECT_EQ(run.out, prompts() + std::string(processing));
    EXPECT_EQ(run.err, "");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "disk"))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, c.filler > 0 ? std::vector<std::string>{"filler"} : std::vector<std::string>{});
  }
}

// The control case: the same file system takes a drawing that fits.
TEST(FullDisk, SmallFileSystemWithRoomTakesTheWholeDrawing) {
  scratch_dir dir;
  dir.write("part.nc", zigzag_nc(short_program));
  small_file_system disk(dir / "disk", "64k");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  program_result run = run_piped(dir, "part.nc\ndisk/part.cdl\n");
  EXPECT_EQ(run.end(), exited(0));
  EXPECT_EQ(dir.read("disk/part.cdl"), zigzag_drawing(short_program));
}

struct drawing_device_case {
  std::string_view nc;
  const char* why;
};

// /dev/full takes the open and fails every write with ENOSPC; it exists,
// so the overwrite must be confirmed first.
TEST(FullDisk, DevFullAsTheDrawingEndsWithStatus255) {
  const drawing_device_case cases[] = {
      {"", "only the VIEW record, which fails when the drawing is closed"},
      {"%\nX1.\nX2.\n", "a few records"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    dir.write("part.nc", c.nc);
    program_result run = run_piped(dir, "part.nc\n/dev/full\ny");
    EXPECT_EQ(run.end(), exited(255));
    EXPECT_EQ(run.out, prompts() + std::string(overwrite_question) + "y\n" + std::string(processing));
    EXPECT_EQ(run.err, "");
  }
}

// An NC file that opens but whose first read fails with EIO, as a failing
// device's would: the program's own memory at address 0, which is never
// mapped. (A directory, which also opens but cannot be read, is refused
// with "Can't open file"; see the piped dialogue tests.) The run must
// fail with status 1 and no message of its own.
TEST(UnreadableNcFile, ReadErrorAfterOpeningEndsWithStatus1AndNoOtherMessage) {
  scratch_dir dir;
  program_result run = run_piped(dir, "/proc/self/mem\npart.cdl\n");
  EXPECT_EQ(run.end(), exited(1));
  EXPECT_EQ(run.out, prompts() + std::string(processing));
  EXPECT_EQ(run.err, "");
}

struct console_case {
  stream_end out, err;
  const char* why;
};

const console_case lost_consoles[] = {
    {stream_end::reader_gone, stream_end::caught, "stdout a pipe that nobody reads any more"},
    {stream_end::closed, stream_end::caught, "stdout closed: the NC file gets descriptor 1"},
    {stream_end::closed, stream_end::closed, "stdout and stderr closed: the drawing gets descriptor 2"},
};

// Nobody sees the console any more, but the conversion is the operator's
// and goes on: the drawing is written in full, and no console text ends up
// in a file that took over a console descriptor.
TEST(LostConsole, ConversionGoesOnAndNoConsoleTextReachesAFile) {
  for (const auto& c : lost_consoles) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    put_worked_example(dir);
    program_options setup;
    setup.input = "part.nc\npart.cdl\n";
    setup.out = c.out;
    setup.err = c.err;
    program_result run = run_piped(dir, setup);
    EXPECT_EQ(run.end(), exited(0));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.read("part.cdl"), worked_example_drawing());
    EXPECT_EQ(dir.read("part.nc"), worked_example_nc());
  }
}

// A drawing file that is a named pipe whose reader stops early cannot be
// written in full: that is status 255, like any other failed write, not a
// program killed by SIGPIPE.
TEST(FullDisk, DrawingPipeWhoseReaderStopsEarlyEndsWithStatus255) {
  scratch_dir dir;
  dir.write("part.nc", zigzag_nc(long_program));
  ASSERT_EQ(mkfifo((dir / "part.cdl").c_str(), 0644), 0);
  const pid_t reader = fork();
  if (reader == 0) {
    // Takes the first kilobyte, then goes away; gives up if the program
    // never opens the pipe.
    alarm(30);
    const int fd = open((dir / "part.cdl").c_str(), O_RDONLY);
    char first[1024];
    std::size_t got = 0;
    while (fd >= 0 && got < sizeof first) {
      const ssize_t n = read(fd, first + got, sizeof first - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    _exit(got == sizeof first ? 0 : 1);
  }
  ASSERT_GT(reader, 0);
  program_result run = run_piped(dir, "part.nc\npart.cdl\ny");
  int status = 0;
  waitpid(reader, &status, 0);
  EXPECT_EQ(run.end(), exited(255));
  EXPECT_EQ(run.out, prompts() + std::string(overwrite_question) + "y\n" + std::string(processing));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader did not get its first kilobyte";
}

}  // namespace
