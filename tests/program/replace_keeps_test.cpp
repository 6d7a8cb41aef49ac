// What a replaced drawing keeps that a write of its bytes would take from
// it (set-ID bits, a capability) or that a new file does not get (inode
// flags): given to the new drawing after its last byte and checked just
// before it is moved over the old one, which it is (a new inode); or, for
// a drawing written in place, given back after the copy. And a drawing is
// written on a FAT file system, which keeps no mode or owner.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "small_file_system.h"
#include "work_files.h"

namespace {

constexpr uid_t nobody = 65534;

struct stat stat_of(const std::filesystem::path& file) {
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) ADD_FAILURE() << "stat " << file << ": " << std::strerror(errno);
  return st;
}

std::string capability_of(const std::filesystem::path& file) {
  char value[256];
  const ssize_t n = getxattr(file.c_str(), "security.capability", value, sizeof value);
  return n < 0 ? std::string() : std::string(value, static_cast<std::size_t>(n));
}

// The flags chattr sets; -1 where the file system keeps none.
long flags_of(const std::filesystem::path& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  const bool got = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (fd >= 0) close(fd);
  return got ? flags : -1;
}

bool set_flags(const std::filesystem::path& file, int add) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  bool ok = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags |= add;
  ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (fd >= 0) close(fd);
  return ok && (flags_of(file) & add) == add;
}

struct run_shape {
  bool shared;  // with a hard link: written in place
  const char* why;
};
const run_shape shapes[] = {{false, "moved over the old drawing"}, {true, "written in place, under two names"}};

// Runs the conversion of the worked example over part.cdl, confirmed, and
// checks the bytes and whether the drawing was moved (a new inode) or
// written in place (the same one).
void replace_and_check(const scratch_dir& dir, const run_shape& shape, ino_t old_inode,
                       std::optional<uid_t> user = std::nullopt) {
  program_options options;
  options.dir = dir.path();
  options.input = "part.nc\npart.cdl\ny";
  options.user = user;
  const program_result run = run_program(nc2cdl, {}, options);
  EXPECT_EQ(run.end(), exited(0));
  EXPECT_EQ(run.out, confirmed_prompts() + std::string(processing));
  EXPECT_EQ(dir.read("part.cdl"), worked_example_drawing());
  if (shape.shared || !moves_keep_attributes) {
    EXPECT_EQ(stat_of(dir / "part.cdl").st_ino, old_inode) << "the same file";
    if (shape.shared) {
      EXPECT_EQ(dir.read("hard.cdl"), worked_example_drawing());
    }
  } else {
    EXPECT_NE(stat_of(dir / "part.cdl").st_ino, old_inode) << "moved, not copied in place";
  }
}

// An ordinary user's own drawing with both set-ID bits: the writes of the
// conversion would clear them, and the new drawing has them all the same.
TEST(ReplacedDrawing, OrdinaryUsersSetIdDrawingKeepsItsBits) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the program as another user";
  for (const run_shape& shape : shapes) {
    SCOPED_TRACE(shape.why);
    scratch_dir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    if (const std::string why = why_user_cannot_run(nobody, nc2cdl, dir.path()); !why.empty()) GTEST_SKIP() << why;
    put_worked_example(dir);
    put_old_drawing(dir, "part.cdl");
    if (shape.shared) std::filesystem::create_hard_link(dir / "part.cdl", dir / "hard.cdl");
    for (const char* name : {".", "part.cdl"}) ASSERT_EQ(chown((dir / name).c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod((dir / "part.cdl").c_str(), 06755), 0);
    const ino_t inode = stat_of(dir / "part.cdl").st_ino;
    replace_and_check(dir, shape, inode, nobody);
    const struct stat after = stat_of(dir / "part.cdl");
    EXPECT_EQ(after.st_mode & 07777, 06755u);
    EXPECT_EQ(after.st_uid, nobody);
    EXPECT_EQ(after.st_gid, nobody);
  }
}

// Root replaces a drawing of its own whose group is another (root:nogroup,
// 0640): root may give the new file that group, so it is moved, with
// owner, group and mode as they were.
TEST(ReplacedDrawing, RootsDrawingOfAnotherGroupIsMovedWithItsGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file another group";
  for (const run_shape& shape : shapes) {
    SCOPED_TRACE(shape.why);
    scratch_dir dir;
    put_worked_example(dir);
    put_old_drawing(dir, "part.cdl");
    if (shape.shared) std::filesystem::create_hard_link(dir / "part.cdl", dir / "hard.cdl");
    ASSERT_EQ(chown((dir / "part.cdl").c_str(), 0, nobody), 0);
    ASSERT_EQ(chmod((dir / "part.cdl").c_str(), 0640), 0);
    replace_and_check(dir, shape, stat_of(dir / "part.cdl").st_ino);
    const struct stat after = stat_of(dir / "part.cdl");
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_gid, nobody);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
  }
}

// A drawing with a file capability: the first write would remove it, and
// the new drawing has it.
TEST(ReplacedDrawing, CapabilityIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file a capability";
  if (!moves_keep_attributes) GTEST_SKIP() << "built without extended attributes: the program cannot see a capability";
  for (const run_shape& shape : shapes) {
    SCOPED_TRACE(shape.why);
    scratch_dir dir;
    put_worked_example(dir);
    put_old_drawing(dir, "part.cdl");
    if (shape.shared) std::filesystem::create_hard_link(dir / "part.cdl", dir / "hard.cdl");
    ASSERT_EQ(chmod((dir / "part.cdl").c_str(), 0755), 0);
    if (std::system(("setcap cap_net_raw+ep '" + (dir / "part.cdl").string() + "' 2>/dev/null").c_str()) != 0)
      GTEST_SKIP() << "cannot run setcap (package libcap2-bin) or no capabilities here";
    const std::string capability = capability_of(dir / "part.cdl");
    ASSERT_FALSE(capability.empty());
    replace_and_check(dir, shape, stat_of(dir / "part.cdl").st_ino);
    EXPECT_EQ(capability_of(dir / "part.cdl"), capability);
    EXPECT_EQ(stat_of(dir / "part.cdl").st_mode & 07777, 0755u);
  }
}

// Inode flags the owner sets (no dump, no access times; on ext4 also
// synchronous writes, secure removal, undeletable): the new drawing has
// them, on the scratch folder's file system and on a tmpfs.
TEST(ReplacedDrawing, InodeFlagsAreKept) {
  struct flag_case {
    bool on_tmpfs;
    int flags;
    const char* why;
  };
  const flag_case cases[] = {
      {false, FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_SECRM_FL | FS_UNRM_FL, "chattr +d +A +S +s +u"},
      {false, FS_NODUMP_FL | FS_NOATIME_FL, "chattr +d +A"},
      {true, FS_NODUMP_FL | FS_NOATIME_FL, "chattr +d +A on a tmpfs"},
  };
  for (const flag_case& c : cases) {
    SCOPED_TRACE(c.why);
    scratch_dir top;
    std::optional<small_file_system> disk;
    std::filesystem::path where = top.path();
    if (c.on_tmpfs) {
      disk.emplace(top / "disk", "4M");
      if (!disk->mounted()) GTEST_SKIP() << disk->why_not();
      where = top / "disk";
    }
    for (const run_shape& shape : shapes) {
      SCOPED_TRACE(shape.why);
      std::filesystem::remove(where / "part.cdl");
      std::filesystem::remove(where / "hard.cdl");
      std::filesystem::path nc = where / "part.nc";
      if (!std::filesystem::exists(nc)) std::filesystem::copy_file(std::filesystem::path(NC2CDL_FIXTURES) / "worked_example.nc", nc);
      {
        std::ofstream(where / "part.cdl", std::ios::binary) << old_drawing;
      }
      if (shape.shared) std::filesystem::create_hard_link(where / "part.cdl", where / "hard.cdl");
      if (!set_flags(where / "part.cdl", c.flags)) GTEST_SKIP() << "the file system keeps no such flags here";
      const long before = flags_of(where / "part.cdl");
      const ino_t inode = stat_of(where / "part.cdl").st_ino;
      program_options options;
      options.dir = where;
      options.input = "part.nc\npart.cdl\ny";
      const program_result run = run_program(nc2cdl, {}, options);
      EXPECT_EQ(run.end(), exited(0));
      EXPECT_EQ(read_file(where / "part.cdl"), worked_example_drawing());
      EXPECT_EQ(flags_of(where / "part.cdl") & c.flags, before & c.flags);
      if (shape.shared || !moves_keep_attributes) {
        EXPECT_EQ(stat_of(where / "part.cdl").st_ino, inode);
      } else {
        EXPECT_NE(stat_of(where / "part.cdl").st_ino, inode) << "moved, not copied in place";
      }
      EXPECT_EQ(all_names_in(where).size(), shape.shared ? 3u : 2u) << "no temporary left";
    }
  }
}

// A new drawing, and a confirmed one over an old drawing, on FAT: written
// whole, with nothing else left there, as cp writes a file there.
TEST(FatFileSystem, TakesANewDrawingAndAReplacedOne) {
#ifndef NC2CDL_HAVE_SCHED_GETAFFINITY
  GTEST_SKIP() << "built without the affinity call, the program does not see one core and writes at places, "
                  "past a file's end, which fusefat refuses";
#endif
  scratch_dir dir;
  dir.write("part.nc", zigzag_nc(long_program));
  small_file_system fat(dir / "stick", "16M", file_system_kind::fat);
  if (!fat.mounted()) GTEST_SKIP() << fat.why_not();
  program_options options;
  options.dir = dir.path();
  // On one core, the drawing is written in order: fusefat refuses a write
  // past a file's end (EPERM), which a conversion on many threads makes
  // and the kernel's FAT driver takes.
  options.one_core = true;
  options.input = "part.nc\nstick/part.cdl\n";
  program_result run = run_program(nc2cdl, {}, options);
  EXPECT_EQ(run.end(), exited(0)) << run.err;
  EXPECT_EQ(run.out, prompts() + std::string(processing));
  EXPECT_TRUE(dir.read("stick/part.cdl") == zigzag_drawing(long_program)) << "the drawing, whole";
  EXPECT_EQ(all_names_in(dir / "stick"), std::vector<std::string>{"part.cdl"});

  dir.write("part.nc", zigzag_nc(short_program));
  options.input = "part.nc\nstick/part.cdl\ny";
  run = run_program(nc2cdl, {}, options);
  EXPECT_EQ(run.end(), exited(0));
  EXPECT_EQ(run.out, confirmed_prompts() + std::string(processing));
  EXPECT_EQ(dir.read("stick/part.cdl"), zigzag_drawing(short_program));
  EXPECT_EQ(all_names_in(dir / "stick"), std::vector<std::string>{"part.cdl"});
}

}  // namespace
