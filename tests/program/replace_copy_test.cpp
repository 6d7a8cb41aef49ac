// The copy of a complete drawing over the old one in place (a drawing with
// hard links): a full disk refuses it before any byte of the old drawing
// changed, a failure midway leaves the new drawing whole beside the old
// one with one line on the error stream, and a signal waits for the copy's
// end. And only the file that was confirmed is written: a file, link or
// folder swapped in while the operator answers or while the conversion
// runs is never written through.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "injected_faults.h"
#include "program_run.h"
#include "small_file_system.h"
#include "work_files.h"

namespace {

// Lets a held call go on.
void release(const scratch_dir& log) { log.write("go", ""); }
std::string release_fault(const scratch_dir& log) { return "NC2CDL_FAULT_WAIT_FOR=" + (log / "go").string(); }

// Sends sig while the run's write is held in the middle of the copy, lets
// the write go on a moment later, and waits for the run's end; false when
// the write was never held.
bool signal_during_held_write(piped_process& run, const scratch_dir& log, int sig, program_result& result) {
  if (!wait_for_call(log, "write held")) return false;
  run.send_signal(sig);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release(log);
  result = run.finish();
  return true;
}

std::uint64_t free_blocks(const std::filesystem::path& where) {
  struct statvfs st {};
  return statvfs(where.c_str(), &st) == 0 ? st.f_bfree : 0;
}

// A drawing of about 6 MB replaces a 100-byte one on a 9 MB disk that
// also holds the temporary drawing: the room for the copy cannot be set
// aside, and the old drawing is left as it was, under both names, with
// no room of the disk taken.
TEST(CopyInPlace, FullDiskRefusesTheCopyBeforeAnyByteOfTheOldDrawingChanged) {
#ifndef NC2CDL_HAVE_FALLOCATE
  GTEST_SKIP() << "built without a way to set room aside: the disk fills midway, as tested below";
#endif
  scratch_dir dir;
  dir.write("part.nc", zigzag_nc(120000));
  small_file_system disk(dir / "disk", "9M");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  put_linked_drawing(dir, "disk/");
  const std::uint64_t free_before = free_blocks(dir / "disk");
  program_options options;
  options.dir = dir.path();
  options.input = "part.nc\ndisk/part.cdl\ny";
  options.environment = {"TMPDIR=" + (dir / "disk").string()};
  const program_result run = run_program(nc2cdl, {}, options);
  EXPECT_EQ(run.end(), exited(255));
  EXPECT_EQ(run.out, confirmed_prompts() + std::string(processing));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(old_drawing_untouched(dir, "disk/part.cdl"));
  EXPECT_TRUE(old_drawing_untouched(dir, "disk/hard.cdl"));
  EXPECT_EQ(all_names_in(dir / "disk"), (std::vector<std::string>{"hard.cdl", "part.cdl"}));
  EXPECT_EQ(free_blocks(dir / "disk"), free_before) << "room set aside by the refused request is given back";
}

// The same disk with room for both: the temporary drawing goes to the
// system's temporary folder, on another disk, and takes none of the copy's
// room.
TEST(CopyInPlace, TemporaryOnAnotherDiskLeavesTheCopyItsRoom) {
  scratch_dir dir;
  dir.write("part.nc", zigzag_nc(120000));
  small_file_system disk(dir / "disk", "9M");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  put_linked_drawing(dir, "disk/");
  program_options options;
  options.dir = dir.path();
  options.input = "part.nc\ndisk/part.cdl\ny";
  options.environment = {"TMPDIR=" + dir.path().string()};
  const program_result run = run_program(nc2cdl, {}, options);
  EXPECT_EQ(run.end(), exited(0));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.read("disk/part.cdl"), zigzag_drawing(120000));
  EXPECT_EQ(dir.read("disk/hard.cdl"), zigzag_drawing(120000));
  EXPECT_EQ(all_names_in(dir / "disk"), (std::vector<std::string>{"hard.cdl", "part.cdl"}));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"disk", "part.nc"}));
}

struct midway_case {
  std::vector<std::string> faults;
  const char* why;
};

const midway_case midway_failures[] = {
    {{"NC2CDL_FAULT_WRITE_FILE=part.cdl", "NC2CDL_FAULT_WRITE_NAMED=1", "NC2CDL_FAULT_WRITE_AFTER=300000"},
     "the old drawing's disk fills 300 KB into the copy, as one that sets no room aside does"},
    {{"NC2CDL_FAULT_WRITE_FILE=part.cdl", "NC2CDL_FAULT_WRITE_NAMED=1", "NC2CDL_FAULT_WRITE_AFTER=300000",
      "NC2CDL_FAULT_WRITE_ERROR=EIO"},
     "the old drawing's disk fails 300 KB into the copy"},
    {{"NC2CDL_FAULT_READ_FILE=part.cdl", "NC2CDL_FAULT_READ_UNNAMED=1", "NC2CDL_FAULT_READ_AFTER=300000"},
     "a read of the temporary drawing fails 300 KB into the copy"},
};

// Once a byte of the old drawing has changed, a failure cannot give it
// back: it is emptied, so that no part of a drawing passes for all of it,
// and the complete new drawing stays beside it under a name that the one
// line on the error stream gives. The console says what it says of any
// drawing not written in full.
TEST(CopyInPlace, FailureMidwayKeepsTheNewDrawingWholeBesideTheOldOne) {
  for (const midway_case& c : midway_failures) {
    SCOPED_TRACE(c.why);
    scratch_dir dir, log;
    dir.write("part.nc", zigzag_nc(long_program));
    put_linked_drawing(dir);
    program_options options = with_faults(c.faults, log);
    options.dir = dir.path();
    options.input = "part.nc\npart.cdl\ny";
    const program_result run = run_program(nc2cdl, {}, options);
    EXPECT_EQ(run.end(), exited(255));
    EXPECT_EQ(run.out, confirmed_prompts() + std::string(processing));
    const std::vector<std::string> kept = other_names(dir.path(), {"hard.cdl", "part.cdl", "part.nc"});
    ASSERT_EQ(kept.size(), 1u) << run.err;
    EXPECT_EQ(kept[0].rfind("part.cdl.", 0), 0u) << kept[0];
    EXPECT_EQ(run.err,
              "nc2cdl: part.cdl could not be written in full; the new drawing is whole in " + kept[0] + "; part.cdl is now empty\n");
    EXPECT_EQ(dir.read(kept[0]), zigzag_drawing(long_program));
    EXPECT_EQ(dir.read("part.cdl"), "") << "emptied, under both names";
    EXPECT_EQ(dir.read("hard.cdl"), "");
  }
}

// A failure before any byte of the old drawing changed (the first read of
// the temporary) leaves it as it was, and no file besides.
TEST(CopyInPlace, FailureBeforeTheFirstByteLeavesTheOldDrawingAsItWas) {
  scratch_dir dir, log;
  dir.write("part.nc", zigzag_nc(long_program));
  put_linked_drawing(dir);
  program_options options = with_faults(
      {"NC2CDL_FAULT_READ_FILE=part.cdl", "NC2CDL_FAULT_READ_UNNAMED=1", "NC2CDL_FAULT_READ_AFTER=0"}, log);
  options.dir = dir.path();
  options.input = "part.nc\npart.cdl\ny";
  const program_result run = run_program(nc2cdl, {}, options);
  EXPECT_EQ(run.end(), exited(255));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(old_drawing_untouched(dir, "part.cdl"));
  EXPECT_TRUE(old_drawing_untouched(dir, "hard.cdl"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"hard.cdl", "part.cdl", "part.nc"}));
}

// A signal that comes while the new drawing is copied over the old one
// waits until the copy is complete, and then ends the run as it would
// have: the drawing is whole under both names, and nothing else is left.
TEST(CopyInPlace, SignalDuringTheCopyActsWhenTheCopyIsComplete) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    scratch_dir dir, log;
    dir.write("part.nc", zigzag_nc(long_program));
    put_linked_drawing(dir);
    program_options options =
        with_faults({"NC2CDL_FAULT_WRITE_FILE=part.cdl", "NC2CDL_FAULT_WRITE_NAMED=1", "NC2CDL_FAULT_WRITE_AFTER=300000",
                     "NC2CDL_FAULT_WRITE_HOLD=1", release_fault(log)},
                    log);
    options.dir = dir.path();
    options.input = "part.nc\npart.cdl\ny";
    piped_process run(nc2cdl, {}, options);
    ASSERT_TRUE(run.wait_for_output(processing)) << run.out();
    program_result result;
    ASSERT_TRUE(signal_during_held_write(run, log, sig, result));
    EXPECT_EQ(result.end(), killed_by(sig));
    EXPECT_EQ(dir.read("part.cdl"), zigzag_drawing(long_program));
    EXPECT_EQ(dir.read("hard.cdl"), zigzag_drawing(long_program));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"hard.cdl", "part.cdl", "part.nc"}));
  }
}

// On FAT, a new drawing is copied from its temporary file to its name, as
// nothing there can be linked or renamed without replacing: a signal
// during that copy waits for its end too, and leaves the whole drawing and
// no temporary file.
TEST(CopyInPlace, SignalDuringTheCopyToANewNameOnFatActsWhenItIsComplete) {
  scratch_dir dir, log;
  dir.write("part.nc", zigzag_nc(long_program));
  small_file_system fat(dir / "stick", "16M", file_system_kind::fat);
  if (!fat.mounted()) GTEST_SKIP() << fat.why_not();
  // On this thread alone, which writes in order: fusefat refuses a write
  // past a file's end.
  program_options options =
      with_faults({"NC2CDL_FAULT_THREADS=0", "NC2CDL_FAULT_WRITE_FILE=part.cdl", "NC2CDL_FAULT_WRITE_NAMED=1",
                   "NC2CDL_FAULT_WRITE_AFTER=300000", "NC2CDL_FAULT_WRITE_HOLD=1", release_fault(log)},
                  log);
  options.dir = dir.path();
  options.input = "part.nc\nstick/part.cdl\n";
  piped_process run(nc2cdl, {}, options);
  ASSERT_TRUE(run.wait_for_output(processing)) << run.out();
  program_result result;
  ASSERT_TRUE(signal_during_held_write(run, log, SIGTERM, result));
  EXPECT_EQ(result.end(), killed_by(SIGTERM));
  EXPECT_TRUE(dir.read("stick/part.cdl") == zigzag_drawing(long_program)) << "the drawing, whole";
  EXPECT_EQ(all_names_in(dir / "stick"), std::vector<std::string>{"part.cdl"});
}

// A file of root's that nobody else may see, which a swapped-in link
// would lead the program to.
void put_victim(const scratch_dir& elsewhere) {
  elsewhere.write("victim", "root's own file\n");
  chmod((elsewhere / "victim").c_str(), 0600);
}

struct swap_case {
  const char* drawing;                      // as the operator gives it
  void (*lay_out)(const scratch_dir& dir);  // the confirmed drawing
  void (*swap)(const scratch_dir& dir, const scratch_dir& elsewhere);
  const char* why;
};

void linked_drawing(const scratch_dir& dir) { put_linked_drawing(dir); }
void own_drawing(const scratch_dir& dir) { put_old_drawing(dir, "part.cdl"); }
void link_to_nowhere(const scratch_dir& dir) { std::filesystem::create_symlink("gone.cdl", dir / "part.cdl"); }

void link_to_victim(const scratch_dir& dir, const scratch_dir& elsewhere) {
  std::filesystem::remove(dir / "part.cdl");
  std::filesystem::create_symlink(elsewhere / "victim", dir / "part.cdl");
}
void other_file(const scratch_dir& dir, const scratch_dir&) {
  dir.write("swapped", "another file\n");
  std::filesystem::rename(dir / "swapped", dir / "part.cdl");
}

const swap_case swaps[] = {
    {"part.cdl", linked_drawing, link_to_victim, "a shared drawing replaced by a link to root's file"},
    {"part.cdl", own_drawing, link_to_victim, "a drawing of one name replaced by a link to root's file"},
    {"part.cdl", own_drawing, other_file, "a drawing replaced by another file"},
    {"part.cdl", link_to_nowhere, link_to_victim, "a link to nowhere pointed at root's file"},
};

// A folder's state without the temporary drawing, which has a name while
// the conversion runs where the system makes no file without one.
std::map<std::string, file_state> without_temporaries(std::map<std::string, file_state> names) {
  std::erase_if(names, [](const auto& entry) { return entry.first.rfind("part.cdl.", 0) == 0; });
  return names;
}

// What the swap left, the victim and the shared drawing's other name
// included, stays as it was; the run ends with the message of a name that
// cannot be opened.
void expect_nothing_written(const std::map<std::string, file_state>& dir_after_swap,
                            const std::map<std::string, file_state>& elsewhere_before, const scratch_dir& dir,
                            const scratch_dir& elsewhere) {
  EXPECT_EQ(snapshot(dir), dir_after_swap);
  EXPECT_EQ(snapshot(elsewhere), elsewhere_before);
  EXPECT_EQ(elsewhere.read("victim"), "root's own file\n");
}

// The swap while the conversion runs: the NC file's reading is held until
// it is done. Nothing is written, and the run ends with 255.
TEST(ConfirmedFile, SwappedDuringTheConversionIsNotWritten) {
  for (const swap_case& c : swaps) {
    SCOPED_TRACE(c.why);
    scratch_dir dir, elsewhere, log;
    dir.write("part.nc", zigzag_nc(long_program));
    c.lay_out(dir);
    put_victim(elsewhere);
    const auto elsewhere_before = snapshot(elsewhere);
    program_options options = with_faults(
        {"NC2CDL_FAULT_READ_FILE=part.nc", "NC2CDL_FAULT_READ_AFTER=300000", "NC2CDL_FAULT_READ_HOLD=1",
         release_fault(log)},
        log);
    options.dir = dir.path();
    options.input = std::string("part.nc\n") + c.drawing + "\ny";
    piped_process run(nc2cdl, {}, options);
    ASSERT_TRUE(run.wait_for_output(processing)) << run.out();
    ASSERT_TRUE(wait_for_call(log, "read held"));
    c.swap(dir, elsewhere);
    const auto after_swap = without_temporaries(snapshot(dir));
    release(log);
    const program_result result = run.finish();
    EXPECT_EQ(result.end(), exited(255));
    EXPECT_EQ(result.out, confirmed_prompts() + std::string(processing) + cant_open(c.drawing));
    EXPECT_EQ(result.err, "");
    expect_nothing_written(after_swap, elsewhere_before, dir, elsewhere);
  }
}

// The swap while the operator answers the question: the answer's reading
// is held until it is done. Nothing is read of the NC program, nothing is
// written, and the run ends with 1.
TEST(ConfirmedFile, SwappedWhileTheOperatorAnswersIsNotWritten) {
  for (const swap_case& c : swaps) {
    SCOPED_TRACE(c.why);
    scratch_dir dir, elsewhere, log;
    dir.write("part.nc", zigzag_nc(short_program));
    c.lay_out(dir);
    put_victim(elsewhere);
    const auto elsewhere_before = snapshot(elsewhere);
    const std::string names = std::string("part.nc\n") + c.drawing + "\n";
    // Standard input's reads give the two names, and the next waits.
    program_options options = with_faults({"NC2CDL_FAULT_READ_FILE=pipe:", "NC2CDL_FAULT_READ_AFTER=" +
                                               std::to_string(names.size()), "NC2CDL_FAULT_READ_HOLD=1",
                                           release_fault(log)},
                                          log);
    options.dir = dir.path();
    options.input = names + "y";
    piped_process run(nc2cdl, {}, options);
    ASSERT_TRUE(run.wait_for_output(overwrite_question)) << run.out();
    ASSERT_TRUE(wait_for_call(log, "read held"));
    c.swap(dir, elsewhere);
    const auto after_swap = snapshot(dir);
    release(log);
    const program_result result = run.finish();
    EXPECT_EQ(result.end(), exited(1));
    EXPECT_EQ(result.out, confirmed_prompts() + cant_open(c.drawing));
    expect_nothing_written(after_swap, elsewhere_before, dir, elsewhere);
  }
}

// The drawing's folder renamed while the conversion runs, and a link to
// another folder, or a new folder, put under its name: the drawing is
// replaced in the folder that was confirmed, wherever it is now, and
// nothing is made in the other.
TEST(ConfirmedFile, FolderSwappedDuringTheConversionGetsNothing) {
  for (bool as_link : {true, false}) {
    SCOPED_TRACE(as_link ? "a link to another folder" : "a new folder of the same name");
    scratch_dir dir, elsewhere, log;
    dir.write("part.nc", zigzag_nc(long_program));
    std::filesystem::create_directory(dir / "jobs");
    put_old_drawing(dir, "jobs/part.cdl");
    const struct stat confirmed = [&] {
      struct stat st {};
      stat((dir / "jobs/part.cdl").c_str(), &st);
      return st;
    }();
    program_options options = with_faults(
        {"NC2CDL_FAULT_READ_FILE=part.nc", "NC2CDL_FAULT_READ_AFTER=300000", "NC2CDL_FAULT_READ_HOLD=1",
         release_fault(log)},
        log);
    options.dir = dir.path();
    options.input = "part.nc\njobs/part.cdl\ny";
    piped_process run(nc2cdl, {}, options);
    ASSERT_TRUE(run.wait_for_output(processing)) << run.out();
    ASSERT_TRUE(wait_for_call(log, "read held"));
    std::filesystem::rename(dir / "jobs", dir / "jobs.old");
    if (as_link) {
      std::filesystem::create_directory_symlink(elsewhere.path(), dir / "jobs");
    } else {
      std::filesystem::create_directory(dir / "jobs");
    }
    release(log);
    const program_result result = run.finish();
    EXPECT_EQ(result.end(), exited(0));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(dir.read("jobs.old/part.cdl"), zigzag_drawing(long_program));
    struct stat now {};
    ASSERT_EQ(stat((dir / "jobs.old/part.cdl").c_str(), &now), 0);
    if (moves_keep_attributes) {
      EXPECT_NE(now.st_ino, confirmed.st_ino) << "moved over the old drawing";
    } else {
      EXPECT_EQ(now.st_ino, confirmed.st_ino) << "copied in place";
    }
    EXPECT_EQ(all_names_in(dir / "jobs.old"), std::vector<std::string>{"part.cdl"});
    EXPECT_EQ(elsewhere.names(), std::vector<std::string>{});
    if (!as_link) {
      EXPECT_EQ(all_names_in(dir / "jobs"), std::vector<std::string>{});
    }
  }
}

// Runs `what` as another user, as that user would in a folder open to all.
bool as_user(uid_t user, const std::function<bool()>& what) {
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(user) != 0 || setuid(user) != 0) _exit(2);
    _exit(what() ? 0 : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another user's drawing in a sticky folder open to all, such as /tmp, is
// replaced by that user with a link to root's file: while root answers the
// question, or, the drawing having a second name, during the conversion.
// Root's run writes neither, whatever fs.protected_symlinks says.
TEST(ConfirmedFile, AnotherUsersLinkInAStickyFolderIsNotWrittenThroughByRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "the case is root's";
  constexpr uid_t other = 65534;
  for (bool while_answering : {true, false}) {
    SCOPED_TRACE(while_answering ? "while root answers" : "during the conversion");
    scratch_dir dir, elsewhere, log;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    std::filesystem::create_directory(dir / "tmp");
    ASSERT_EQ(chmod((dir / "tmp").c_str(), 01777), 0);
    dir.write("part.nc", zigzag_nc(long_program));
    put_old_drawing(dir, "tmp/part.cdl");
    if (!while_answering) std::filesystem::create_hard_link(dir / "tmp/part.cdl", dir / "tmp/hard.cdl");
    ASSERT_EQ(chown((dir / "tmp/part.cdl").c_str(), other, other), 0);
    put_victim(elsewhere);
    const std::filesystem::path victim = elsewhere / "victim", drawing = dir / "tmp/part.cdl";
    const std::string names = "part.nc\ntmp/part.cdl\n";
    std::vector<std::string> faults =
        while_answering ? std::vector<std::string>{"NC2CDL_FAULT_READ_FILE=pipe:", "NC2CDL_FAULT_READ_AFTER=" +
                                                   std::to_string(names.size())}
                        : std::vector<std::string>{"NC2CDL_FAULT_READ_FILE=part.nc", "NC2CDL_FAULT_READ_AFTER=300000"};
    faults.insert(faults.end(), {"NC2CDL_FAULT_READ_HOLD=1", release_fault(log)});
    program_options options = with_faults(faults, log);
    options.dir = dir.path();
    options.input = names + "y";
    piped_process run(nc2cdl, {}, options);
    ASSERT_TRUE(run.wait_for_output(overwrite_question)) << run.out();
    ASSERT_TRUE(wait_for_call(log, "read held"));
    ASSERT_TRUE(as_user(other, [&] { return unlink(drawing.c_str()) == 0 && symlink(victim.c_str(), drawing.c_str()) == 0; }));
    release(log);
    const program_result result = run.finish();
    EXPECT_EQ(result.end(), exited(while_answering ? 1 : 255));
    EXPECT_EQ(result.out, confirmed_prompts() + (while_answering ? std::string() : std::string(processing)) +
                              cant_open("tmp/part.cdl"));
    EXPECT_EQ(elsewhere.read("victim"), "root's own file\n");
    if (!while_answering) {
      EXPECT_TRUE(old_drawing_untouched(dir, "tmp/hard.cdl"));
    }
  }
}

}  // namespace
