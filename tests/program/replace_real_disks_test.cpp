// Replacing a drawing on real file systems that break the promises a copy
// in place could lean on: an ext4 disk that turns read-only after an error
// while the old drawing is flushed, a copy-on-write disk (btrfs) whose set
// aside room is no room, a file system that refuses to cut a file, and an
// overlay whose lower drawing must not be copied up before the operator
// answers. Each skips, with its reason,
// where this machine cannot make the file system.
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "injected_faults.h"
#include "program_run.h"
#include "small_file_system.h"
#include "work_files.h"

namespace {

// The disk turns read-only after an error while the old drawing is
// flushed at the end of the copy in place (ext4, errors=remount-ro): the
// flush fails with EROFS, the run fails and says so, and once the disk is
// mended the new drawing is whole under the name the message gave.
TEST(RealDisks, Ext4TurnedReadOnlyDuringTheFlushKeepsTheNewDrawingNamed) {
  scratch_dir dir, log;
  dir.write("part.nc", zigzag_nc(long_program));
  small_file_system disk(dir / "disk", "32M", file_system_kind::ext4, "errors=remount-ro");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  const std::string trigger = "/sys/fs/ext4/" + disk.device_name() + "/trigger_fs_error";
  if (access(trigger.c_str(), W_OK) != 0) GTEST_SKIP() << "no " << trigger;
  put_old_drawing(dir, "disk/part.cdl");
  std::filesystem::create_hard_link(dir / "disk/part.cdl", dir / "disk/hard.cdl");
  program_options options = with_faults(
      {"NC2CDL_FAULT_FSYNC_OF=part.cdl", "NC2CDL_FAULT_FSYNC_HOLD=1", "NC2CDL_FAULT_WAIT_FOR=" + (log / "go").string()},
      log);
  options.dir = dir.path();
  options.input = "part.nc\ndisk/part.cdl\ny";
  options.environment.push_back("TMPDIR=" + (dir / "disk").string());
  piped_process run(nc2cdl, {}, options);
  ASSERT_TRUE(run.wait_for_output(processing)) << run.out();
  ASSERT_TRUE(wait_for_call(log, "fsync held"));
  std::ofstream(trigger) << "test\n";
  log.write("go", "");
  const program_result result = run.finish();
  EXPECT_EQ(result.end(), exited(255));
  const std::vector<std::string> kept = other_names(dir / "disk", {"hard.cdl", "lost+found", "part.cdl"});
  ASSERT_EQ(kept.size(), 1u) << result.err;
  EXPECT_EQ(result.err.rfind("nc2cdl: disk/part.cdl could not be written in full; the new drawing is whole in disk/" +
                                 kept[0] + "; disk/part.cdl ",
                             0),
            0u)
      << result.err;
  ASSERT_TRUE(disk.mend_and_mount_again());
  EXPECT_EQ(dir.read("disk/" + kept[0]), zigzag_drawing(long_program)) << "after e2fsck";
}

// A copy-on-write disk with 4 MiB free and a hard-linked drawing of 16 MB:
// setting room aside succeeds but reserves nothing, and the copy runs out
// of room midway. The new drawing is whole in the temporary folder, on
// another disk, and the message says what the old file holds.
TEST(RealDisks, BtrfsFullMidwayKeepsTheNewDrawingNamed) {
  constexpr int lines = 320000;  // a drawing of about 16 MB
  scratch_dir dir, elsewhere;
  dir.write("part.nc", zigzag_nc(lines));
  small_file_system disk(dir / "disk", "256M", file_system_kind::btrfs);
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  dir.write("disk/part.cdl", zigzag_drawing(lines));
  std::filesystem::create_hard_link(dir / "disk/part.cdl", dir / "disk/hard.cdl");
  ASSERT_EQ(std::system(("sync; fallocate -l 1G '" + (dir / "disk/fill").string() + "' 2>/dev/null; "
               "avail=$(df -B1 --output=avail '" + (dir / "disk").string() + "' | tail -n 1); "
               "fallocate -l $((avail - 4194304)) '" + (dir / "disk/fill2").string() + "' 2>/dev/null; sync").c_str()),
            0);
  // The new drawing differs from the old, so that a mixture shows.
  dir.write("part.nc", zigzag_nc(lines) + "X7Y7Z7\n");
  const std::string drawing = [&] {
    scratch_dir fresh;
    fresh.write("part.nc", dir.read("part.nc"));
    (void)run_piped(fresh, "part.nc\npart.cdl\n");
    return fresh.read("part.cdl");
  }();
  program_options options;
  options.dir = dir.path();
  options.input = "part.nc\ndisk/part.cdl\ny";
  options.environment = {"TMPDIR=" + elsewhere.path().string()};
  const program_result run = run_program(nc2cdl, {}, options);
  if (run.end() == exited(0)) GTEST_SKIP() << "the disk had room for the copy after all";
  EXPECT_EQ(run.end(), exited(255));
  const std::vector<std::string> kept = all_names_in(elsewhere.path());
  ASSERT_EQ(kept.size(), 1u) << run.err;
  const std::string kept_path = (elsewhere / kept[0]).string();
  EXPECT_EQ(run.err.rfind("nc2cdl: disk/part.cdl could not be written in full; the new drawing is whole in " +
                              kept_path + "; disk/part.cdl ",
                          0),
            0u)
      << run.err;
  EXPECT_EQ(elsewhere.read(kept[0]), drawing);
  const std::string old_now = dir.read("disk/part.cdl");
  if (run.err.find("is now empty") != std::string::npos) {
    EXPECT_EQ(old_now, "");
  } else {
    EXPECT_NE(run.err.find("holds parts of both drawings"), std::string::npos) << run.err;
  }
}

// An overlay whose lower layer holds a hard-linked drawing: asking about it
// copies nothing up, so that "n" leaves the upper layer as it was, and "y"
// replaces it although the copy-up gives it a new inode.
TEST(RealDisks, OverlayDrawingIsNotCopiedUpBeforeTheAnswerAndIsReplacedAfterYes) {
#ifndef NC2CDL_HAVE_OVERLAY_MAGIC
  GTEST_SKIP() << "built without Linux's own calls: an overlay's copy-up is not told from another file";
#endif
  scratch_dir dir;
  for (const char* part : {"lower", "upper", "work", "merged"}) std::filesystem::create_directory(dir / part);
  put_worked_example(dir, "lower/part.nc");
  put_old_drawing(dir, "lower/part.cdl");
  std::filesystem::create_hard_link(dir / "lower/part.cdl", dir / "lower/hard.cdl");
  if (const std::string why = own_mount_namespace(); !why.empty()) GTEST_SKIP() << why;
  const std::string options = "lowerdir=" + (dir / "lower").string() + ",upperdir=" + (dir / "upper").string() +
                              ",workdir=" + (dir / "work").string();
  if (mount("overlay", (dir / "merged").c_str(), "overlay", 0, options.c_str()) != 0)
    GTEST_SKIP() << "cannot mount an overlay";
  program_options refused;
  refused.dir = dir / "merged";
  refused.input = "part.nc\npart.cdl\nn";
  EXPECT_EQ(run_program(nc2cdl, {}, refused).end(), exited(1));
  EXPECT_EQ(all_names_in(dir / "upper"), std::vector<std::string>{}) << "nothing copied up";
  program_options confirmed = refused;
  confirmed.input = "part.nc\npart.cdl\ny";
  const program_result run = run_program(nc2cdl, {}, confirmed);
  EXPECT_EQ(run.end(), exited(0)) << run.out;
  EXPECT_EQ(dir.read("merged/part.cdl"), worked_example_drawing());
  EXPECT_EQ(all_names_in(dir / "merged"), (std::vector<std::string>{"hard.cdl", "part.cdl", "part.nc"}));
  umount2((dir / "merged").c_str(), MNT_DETACH);
}

// A file system that refuses to make a file shorter, and an old drawing,
// reached through a link, longer than the new one: the copy cannot cut the
// old file to the new size, nor empty it. The run fails, the new drawing is
// whole under the name the line gives, and the line says the old file is
// no drawing.
TEST(RealDisks, FileSystemThatRefusesToCutKeepsTheNewDrawingAndSaysTheOldIsMixed) {
  scratch_dir dir, elsewhere;
  if (std::system("/usr/bin/python3 -c 'import fuse' 2>/dev/null") != 0) GTEST_SKIP() << "no python3-fuse";
  if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "no /dev/fuse";
  if (const std::string why = own_mount_namespace(); !why.empty()) GTEST_SKIP() << why;
  std::filesystem::create_directory(dir / "under");
  std::filesystem::create_directory(dir / "mounted");
  dir.write("part.nc", zigzag_nc(short_program));
  dir.write("under/old.cdl", zigzag_drawing(long_program));
  std::filesystem::create_symlink("old.cdl", dir / "under/part.cdl");
  const std::string mount_it = std::string("/usr/bin/python3 '") + NC2CDL_TEST_FILE_SYSTEMS + "/no_shrink_fs.py' '" +
                               (dir / "under").string() + "' '" + (dir / "mounted").string() + "' 2>/dev/null";
  if (std::system(mount_it.c_str()) != 0) GTEST_SKIP() << "cannot mount the file system";
  program_options options;
  options.dir = dir.path();
  options.input = "part.nc\nmounted/part.cdl\ny";
  options.environment = {"TMPDIR=" + elsewhere.path().string()};
  const program_result run = run_program(nc2cdl, {}, options);
  EXPECT_EQ(run.end(), exited(255));
  const std::vector<std::string> kept = all_names_in(elsewhere.path());
  ASSERT_EQ(kept.size(), 1u) << run.err;
  EXPECT_EQ(run.err, "nc2cdl: mounted/part.cdl could not be written in full; the new drawing is whole in " +
                         (elsewhere / kept[0]).string() +
                         "; mounted/part.cdl now holds parts of both drawings and is no drawing\n");
  EXPECT_EQ(elsewhere.read(kept[0]), zigzag_drawing(short_program));
  umount2((dir / "mounted").c_str(), MNT_DETACH);
}

}  // namespace
