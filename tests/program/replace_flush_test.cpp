// One whole drawing under a name at every instant of a replacement: every
// flush is made and every failed flush is a failure; the new drawing is
// on the disk under a name of its own before the copy in place changes a
// byte of the old one; a write that changed nothing leaves the old
// drawing as it was; and no open for writing waits.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "injected_faults.h"
#include "program_run.h"
#include "small_file_system.h"
#include "work_files.h"

namespace {

// The flushes the library noted, in order.
std::vector<std::string> flushes(const scratch_dir& log) {
  std::vector<std::string> seen;
  for (const std::string& c : noted_calls(log))
    if (c.rfind("fsync ", 0) == 0) seen.push_back(c);
  return seen;
}

program_options confirmed_run(const scratch_dir& dir, const scratch_dir& log, std::vector<std::string> faults) {
  program_options options = with_faults(std::move(faults), log);
  options.dir = dir.path();
  options.input = "part.nc\npart.cdl\ny";
  return options;
}

// Each way of writing a drawing makes the flushes it needs, in this order,
// and no more: a test that fails when any one of them is left out.
TEST(Flushes, EachWayMakesEveryFlushItNeeds) {
  struct way_case {
    bool linked;       // the old drawing has a second name: copied in place
    bool exists;       // there is an old drawing at all
    std::vector<std::string> expected;
    const char* why;
  };
  const way_case cases[] = {
      {true, true,
       {"fsync temporary", "fsync folder", "fsync file part.cdl", "fsync folder"},
       "in place: the new drawing, its own name, the old file holding it, the second name gone"},
      {false, true,
       moves_keep_attributes ? std::vector<std::string>{"fsync temporary", "fsync folder", "fsync folder"}
                             : std::vector<std::string>{"fsync temporary", "fsync folder", "fsync file part.cdl",
                                                        "fsync folder"},
       "moved where the build sees attributes (else in place): the new drawing, its name, the move"},
      {false, false, {}, "a new drawing replaces nothing and need not wait"},
  };
  for (const way_case& c : cases) {
    SCOPED_TRACE(c.why);
    scratch_dir dir, log;
    dir.write("part.nc", zigzag_nc(short_program));
    if (c.linked) {
      put_linked_drawing(dir);
    } else if (c.exists) {
      put_old_drawing(dir, "part.cdl");
    }
    program_options options = confirmed_run(dir, log, {});
    if (!c.exists) options.input = "part.nc\npart.cdl\n";
    const program_result run = run_program(nc2cdl, {}, options);
    EXPECT_EQ(run.end(), exited(0)) << run.err;
    EXPECT_EQ(dir.read("part.cdl"), zigzag_drawing(short_program));
    EXPECT_EQ(flushes(log), c.expected);
    EXPECT_EQ(other_names(dir.path(), {"hard.cdl", "part.cdl", "part.nc"}), std::vector<std::string>{});
  }
}

// A flush that fails, EROFS (a disk gone read-only after an error) as much
// as EIO, is a failure wherever it comes: before the old file changed, the
// old drawing is as it was under both names and nothing is left beside it;
// after, the new drawing is whole under the name the message gives.
TEST(Flushes, AFailedFlushIsAFailure) {
  struct flush_case {
    const char* of;
    int nth;
    const char* error;
    bool linked;
    bool old_kept;  // the old drawing is untouched under every name
    const char* why;
  };
  const flush_case cases[] = {
      {"temporary", 1, "EROFS", true, true, "in place: the new drawing's flush, before anything changed"},
      {"folder", 1, "EIO", true, true, "in place: the new drawing's own name, before anything changed"},
      {"temporary", 1, "EROFS", false, true, "moved: the new drawing's flush, before the move"},
      {"folder", 1, "EROFS", false, true, "moved: the folder, before the move"},
      {"folder", 2, "EROFS", false, false, "moved: the folder after the move; the name holds the new drawing"},
  };
  for (const flush_case& c : cases) {
    SCOPED_TRACE(c.why);
    scratch_dir dir, log;
    dir.write("part.nc", zigzag_nc(short_program));
    if (c.linked) {
      put_linked_drawing(dir);
    } else {
      put_old_drawing(dir, "part.cdl");
    }
    const program_result run = run_program(
        nc2cdl, {},
        confirmed_run(dir, log,
                      {std::string("NC2CDL_FAULT_FSYNC_OF=") + c.of, "NC2CDL_FAULT_FSYNC_NTH=" + std::to_string(c.nth),
                       std::string("NC2CDL_FAULT_FSYNC_ERROR=") + c.error}));
    // Where moves keep no attributes the drawing is copied in place, and
    // the second folder flush is the one after its safety copy's name went:
    // no drawing rests on it (see TheDrawingReplacedInPlaceIsNoFailureOfItsSafetyCopy).
    const bool after_the_copy = !c.linked && !moves_keep_attributes && c.nth == 2;
    EXPECT_EQ(run.end(), exited(after_the_copy ? 0 : 255));
    EXPECT_EQ(run.out, confirmed_prompts() + std::string(processing));
    EXPECT_EQ(run.err, "");
    if (c.old_kept) {
      EXPECT_TRUE(old_drawing_untouched(dir, "part.cdl"));
      if (c.linked) {
        EXPECT_TRUE(old_drawing_untouched(dir, "hard.cdl"));
      }
    } else {
      EXPECT_EQ(dir.read("part.cdl"), zigzag_drawing(short_program));
    }
    EXPECT_EQ(other_names(dir.path(), {"hard.cdl", "part.cdl", "part.nc"}), std::vector<std::string>{});
  }
}

// The old file's own flush fails after the copy (EROFS, as ext4 mounted
// errors=remount-ro gives): the run fails, the old file is emptied, and
// the new drawing is whole under the name the one line gives, with the
// old drawing's owner and no wider rights than it had.
TEST(Flushes, FailedFlushOfTheCopyKeepsTheNewDrawingNamed) {
  scratch_dir dir, log;
  dir.write("part.nc", zigzag_nc(long_program));
  put_linked_drawing(dir);
  ASSERT_EQ(chmod((dir / "part.cdl").c_str(), 0640), 0);
  // Root replaces a drawing of another user's: the kept one is that user's.
  if (geteuid() == 0) {
    ASSERT_EQ(chown((dir / "part.cdl").c_str(), 12345, 12345), 0);
  }
  const program_result run =
      run_program(nc2cdl, {}, confirmed_run(dir, log, {"NC2CDL_FAULT_FSYNC_OF=part.cdl", "NC2CDL_FAULT_FSYNC_ERROR=EROFS"}));
  EXPECT_EQ(run.end(), exited(255));
  const std::vector<std::string> kept = other_names(dir.path(), {"hard.cdl", "part.cdl", "part.nc"});
  ASSERT_EQ(kept.size(), 1u) << run.err;
  EXPECT_EQ(run.err, "nc2cdl: part.cdl could not be written in full; the new drawing is whole in " + kept[0] +
                         "; part.cdl is now empty\n");
  EXPECT_EQ(dir.read(kept[0]), zigzag_drawing(long_program));
  EXPECT_EQ(dir.read("hard.cdl"), "");
  struct stat old {}, st {};
  ASSERT_EQ(stat((dir / "part.cdl").c_str(), &old), 0);
  ASSERT_EQ(stat((dir / kept[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, old.st_uid);
  EXPECT_EQ(st.st_gid, old.st_gid);
  EXPECT_EQ(st.st_mode & 07777 & ~(old.st_mode & 07777), 0u) << std::oct << (st.st_mode & 07777);
}

// The close of the old file fails after the copy (a write-back that a
// network file system reports only then): what it held back is not known
// to be anywhere, so the old file is emptied, and the new drawing is kept
// whole under the name the line gives.
TEST(NamedBeforeTheCopy, FailedCloseAfterTheCopyKeepsTheNewDrawingNamed) {
  scratch_dir dir, log;
  dir.write("part.nc", zigzag_nc(long_program));
  put_linked_drawing(dir);
  const program_result run = run_program(
      nc2cdl, {}, confirmed_run(dir, log, {"NC2CDL_FAULT_CLOSE_FILE=part.cdl", "NC2CDL_FAULT_CLOSE_NAMED=1"}));
  EXPECT_EQ(run.end(), exited(255));
  const std::vector<std::string> kept = other_names(dir.path(), {"hard.cdl", "part.cdl", "part.nc"});
  ASSERT_EQ(kept.size(), 1u) << run.err;
  EXPECT_EQ(run.err, "nc2cdl: part.cdl could not be written in full; the new drawing is whole in " + kept[0] +
                         "; part.cdl is now empty\n");
  EXPECT_EQ(dir.read(kept[0]), zigzag_drawing(long_program));
  EXPECT_EQ(dir.read("hard.cdl"), "");
}

// Where the new drawing cannot be given a name of its own (no /proc and no
// right to link by the descriptor, or a full folder), the copy still keeps
// one: a copy of it under a name beside the old drawing. A write that then
// fails midway loses neither: the message names where the new one is.
TEST(NamedBeforeTheCopy, LinksRefusedStillKeepTheNewDrawingNamed) {
  for (const char* error : {"ENOENT", "ENOSPC"}) {
    SCOPED_TRACE(error);
    scratch_dir dir, log;
    dir.write("part.nc", zigzag_nc(long_program));
    put_linked_drawing(dir);
    const program_result run = run_program(
        nc2cdl, {},
        confirmed_run(dir, log,
                      {std::string("NC2CDL_FAULT_LINK_ERROR=") + error, "NC2CDL_FAULT_WRITE_FILE=part.cdl",
                       "NC2CDL_FAULT_WRITE_NAMED=1", "NC2CDL_FAULT_WRITE_AFTER=300000"}));
    EXPECT_EQ(run.end(), exited(255));
    const std::vector<std::string> kept = other_names(dir.path(), {"hard.cdl", "part.cdl", "part.nc"});
    ASSERT_EQ(kept.size(), 1u) << run.err;
    EXPECT_EQ(run.err, "nc2cdl: part.cdl could not be written in full; the new drawing is whole in " + kept[0] +
                           "; part.cdl is now empty\n");
    EXPECT_EQ(dir.read(kept[0]), zigzag_drawing(long_program));
    EXPECT_EQ(dir.read("part.cdl"), "");
  }
}

// With links refused and nothing failing, the drawing is replaced in
// place and the copy made for safety is gone.
TEST(NamedBeforeTheCopy, LinksRefusedReplaceInPlaceAndLeaveNothing) {
  scratch_dir dir, log;
  dir.write("part.nc", zigzag_nc(long_program));
  put_linked_drawing(dir);
  const program_result run = run_program(nc2cdl, {}, confirmed_run(dir, log, {"NC2CDL_FAULT_LINK_ERROR=EPERM"}));
  EXPECT_EQ(run.end(), exited(0)) << run.err;
  EXPECT_EQ(dir.read("part.cdl"), zigzag_drawing(long_program));
  EXPECT_EQ(dir.read("hard.cdl"), zigzag_drawing(long_program));
  EXPECT_EQ(other_names(dir.path(), {"hard.cdl", "part.cdl", "part.nc"}), std::vector<std::string>{});
}

// Once the old file holds the new drawing and is flushed, the run has done
// its work: a copy made on the way that cannot be removed (a disk gone
// read-only) is told with its name, and a folder that cannot be flushed
// after the copy's name went changes nothing that could lose a drawing.
TEST(NamedBeforeTheCopy, TheDrawingReplacedInPlaceIsNoFailureOfItsSafetyCopy) {
  struct left_case {
    std::vector<std::string> faults;
    bool copy_left;
    const char* why;
  };
  const left_case cases[] = {
      {{"NC2CDL_FAULT_UNLINK_ERROR=EROFS"}, true, "the copy's name cannot be removed"},
      {{"NC2CDL_FAULT_FSYNC_OF=folder", "NC2CDL_FAULT_FSYNC_NTH=2"}, false, "the folder's flush after it fails"},
  };
  for (const left_case& c : cases) {
    SCOPED_TRACE(c.why);
    scratch_dir dir, log;
    dir.write("part.nc", zigzag_nc(short_program));
    put_linked_drawing(dir);
    const program_result run = run_program(nc2cdl, {}, confirmed_run(dir, log, c.faults));
    EXPECT_EQ(run.end(), exited(0)) << run.err;
    EXPECT_EQ(run.out, confirmed_prompts() + std::string(processing));
    EXPECT_EQ(dir.read("part.cdl"), zigzag_drawing(short_program));
    EXPECT_EQ(dir.read("hard.cdl"), zigzag_drawing(short_program));
    const std::vector<std::string> left = other_names(dir.path(), {"hard.cdl", "part.cdl", "part.nc"});
    if (c.copy_left) {
      ASSERT_EQ(left.size(), 1u) << run.err;
      EXPECT_EQ(run.err, "nc2cdl: part.cdl holds the new drawing; a copy of it made on the way is left in " + left[0] + "\n");
      EXPECT_EQ(dir.read(left[0]), zigzag_drawing(short_program));
    } else {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(left, std::vector<std::string>{});
    }
  }
}

// Killed outright while the old drawing is being overwritten: the new
// drawing is whole under a name of its own beside it.
TEST(NamedBeforeTheCopy, KilledDuringTheCopyLeavesTheNewDrawingNamed) {
  scratch_dir dir, log;
  dir.write("part.nc", zigzag_nc(long_program));
  put_linked_drawing(dir);
  program_options options =
      confirmed_run(dir, log,
                    {"NC2CDL_FAULT_WRITE_FILE=part.cdl", "NC2CDL_FAULT_WRITE_NAMED=1", "NC2CDL_FAULT_WRITE_AFTER=300000",
                     "NC2CDL_FAULT_WRITE_HOLD=1", "NC2CDL_FAULT_WAIT_FOR=" + (log / "never").string()});
  piped_process run(nc2cdl, {}, options);
  ASSERT_TRUE(run.wait_for_output(processing)) << run.out();
  ASSERT_TRUE(wait_for_call(log, "write held"));
  run.send_signal(SIGKILL);
  EXPECT_EQ(run.finish().end(), killed_by(SIGKILL));
  const std::vector<std::string> kept = other_names(dir.path(), {"hard.cdl", "part.cdl", "part.nc"});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(dir.read(kept[0]), zigzag_drawing(long_program));
}

// The first write over the old drawing fails before it took a byte (EIO):
// nothing of the old drawing changed, so it is left as it was, and so is
// every other name.
TEST(NamedBeforeTheCopy, FirstWriteRefusedLeavesTheOldDrawingAsItWas) {
  scratch_dir dir, log;
  dir.write("part.nc", zigzag_nc(long_program));
  put_linked_drawing(dir);
  const program_result run = run_program(
      nc2cdl, {},
      confirmed_run(dir, log,
                    {"NC2CDL_FAULT_WRITE_FILE=part.cdl", "NC2CDL_FAULT_WRITE_NAMED=1", "NC2CDL_FAULT_WRITE_AFTER=0",
                     "NC2CDL_FAULT_WRITE_ERROR=EIO"}));
  EXPECT_EQ(run.end(), exited(255));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(old_drawing_untouched(dir, "part.cdl"));
  EXPECT_TRUE(old_drawing_untouched(dir, "hard.cdl"));
  EXPECT_EQ(other_names(dir.path(), {"hard.cdl", "part.cdl", "part.nc"}), std::vector<std::string>{});
}

// A pipe put under the name just before the old drawing is opened for the
// copy: the open does not wait for a reader, the pipe is no file that was
// confirmed, and the run says so.
TEST(NoOpenWaits, PipeSwappedInBeforeTheCopyIsRefused) {
  scratch_dir dir, log;
  dir.write("part.nc", zigzag_nc(short_program));
  put_linked_drawing(dir);
  const program_result run = run_program(nc2cdl, {}, confirmed_run(dir, log, {"NC2CDL_FAULT_FIFO_AT_OPEN=part.cdl"}));
  ASSERT_TRUE(wait_for_call(log, "pipe swapped in"));
  EXPECT_EQ(run.end(), exited(255));
  EXPECT_EQ(run.out, confirmed_prompts() + std::string(processing) + cant_open("part.cdl"));
  EXPECT_TRUE(old_drawing_untouched(dir, "hard.cdl"));
  struct stat st {};
  ASSERT_EQ(lstat((dir / "part.cdl").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A file put under the name while the new drawing is flushed, before the
// move or before the copy in place: the check that follows sees it, it is
// not replaced, and the old drawing's other name is not touched either.
TEST(CheckBeforeTheMove, FileSwappedInDuringTheFlushIsNotReplaced) {
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "copied in place" : "moved");
    scratch_dir dir, log;
    dir.write("part.nc", zigzag_nc(short_program));
    if (linked) {
      put_linked_drawing(dir);
    } else {
      put_old_drawing(dir, "part.cdl");
    }
    program_options options = confirmed_run(
        dir, log,
        {"NC2CDL_FAULT_FSYNC_OF=temporary", "NC2CDL_FAULT_FSYNC_HOLD=1", "NC2CDL_FAULT_WAIT_FOR=" + (log / "go").string()});
    piped_process run(nc2cdl, {}, options);
    ASSERT_TRUE(run.wait_for_output(processing)) << run.out();
    ASSERT_TRUE(wait_for_call(log, "fsync held"));
    dir.write("other.cdl", "another file\n");
    std::filesystem::rename(dir / "other.cdl", dir / "part.cdl");
    log.write("go", "");
    const program_result result = run.finish();
    EXPECT_EQ(result.end(), exited(255));
    EXPECT_EQ(result.out, confirmed_prompts() + std::string(processing) + cant_open("part.cdl"));
    EXPECT_EQ(dir.read("part.cdl"), "another file\n");
    if (linked) {
      EXPECT_TRUE(old_drawing_untouched(dir, "hard.cdl"));
    }
    EXPECT_EQ(other_names(dir.path(), {"hard.cdl", "part.cdl", "part.nc"}), std::vector<std::string>{});
  }
}

// Where no file without a name can be made, the new drawing is written
// under a temporary name beside it. A signal removes that file from the
// folder it was made in, even after that folder was renamed away and
// another put in its place, and never the same name in the new folder.
TEST(SignalCleanUp, RemovesTheTemporaryFromTheFolderItWasMadeIn) {
  scratch_dir dir, log;
  dir.write("part.nc", zigzag_nc(long_program));
  std::filesystem::create_directory(dir / "sub");
  program_options options = with_faults({"NC2CDL_FAULT_NO_TMPFILE=1", "NC2CDL_FAULT_READ_FILE=part.nc",
                                         "NC2CDL_FAULT_READ_AFTER=100000", "NC2CDL_FAULT_READ_HOLD=1"},
                                        log);
  options.dir = dir.path();
  options.input = "part.nc\nsub/part.cdl\n";
  piped_process run(nc2cdl, {}, options);
  ASSERT_TRUE(run.wait_for_output(processing)) << run.out();
  ASSERT_TRUE(wait_for_call(log, "read held"));
  const std::vector<std::string> made = all_names_in(dir / "sub");
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].rfind("part.cdl.", 0), 0u) << made[0];
  std::filesystem::rename(dir / "sub", dir / "moved");
  std::filesystem::create_directory(dir / "sub");
  dir.write("sub/" + made[0], "another file of the same name\n");
  run.send_signal(SIGTERM);
  EXPECT_EQ(run.finish().end(), killed_by(SIGTERM));
  EXPECT_EQ(all_names_in(dir / "moved"), std::vector<std::string>{});
  EXPECT_EQ(dir.read("sub/" + made[0]), "another file of the same name\n");
}

// On FAT, which makes no file without a name, the drawing is made in the
// temporary folder while the NC file is converted: killed outright meanwhile,
// the run leaves nothing beside the drawing, old or new; and the drawing it
// would have made is whole when it is not killed.
TEST(SignalCleanUp, KilledDuringTheConversionOnFatLeavesNothingBesideTheDrawing) {
  for (const bool replace : {true, false}) {
    SCOPED_TRACE(replace ? "replacing a drawing" : "a new drawing");
    scratch_dir dir, log, elsewhere;
    dir.write("part.nc", zigzag_nc(long_program));
    small_file_system fat(dir / "stick", "16M", file_system_kind::fat);
    if (!fat.mounted()) GTEST_SKIP() << fat.why_not();
    if (replace) put_old_drawing(dir, "stick/part.cdl");
    program_options options = with_faults(
        {"NC2CDL_FAULT_READ_FILE=part.nc", "NC2CDL_FAULT_READ_AFTER=100000", "NC2CDL_FAULT_READ_HOLD=1"}, log);
    options.dir = dir.path();
    options.input = replace ? "part.nc\nstick/part.cdl\ny" : "part.nc\nstick/part.cdl\n";
    options.environment.push_back("TMPDIR=" + elsewhere.path().string());
    piped_process run(nc2cdl, {}, options);
    ASSERT_TRUE(run.wait_for_output(processing)) << run.out();
    ASSERT_TRUE(wait_for_call(log, "read held"));
    run.send_signal(SIGKILL);
    EXPECT_EQ(run.finish().end(), killed_by(SIGKILL));
    EXPECT_EQ(all_names_in(dir / "stick"), replace ? std::vector<std::string>{"part.cdl"} : std::vector<std::string>{});
    if (replace) {
      EXPECT_TRUE(old_drawing_untouched(dir, "stick/part.cdl"));
    }

    program_options whole;
    whole.dir = dir.path();
    whole.input = options.input;
    whole.environment = {"TMPDIR=" + elsewhere.path().string()};
    const program_result done = run_program(nc2cdl, {}, whole);
    EXPECT_EQ(done.end(), exited(0)) << done.err;
    EXPECT_TRUE(dir.read("stick/part.cdl") == zigzag_drawing(long_program));
    EXPECT_EQ(all_names_in(dir / "stick"), std::vector<std::string>{"part.cdl"});
  }
}

}  // namespace
