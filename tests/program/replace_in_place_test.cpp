// How a confirmed drawing is replaced: moved over the old one only when
// the new file keeps all the old one had (owner, group, mode, ACL,
// extended attributes); written in place, as the same file, whenever the
// name is shared (hard links), the folder takes no new file from this
// user, the file is another user's or a move is refused. Either way the
// drawing keeps what it had, and the name is checked before anything of
// the NC program is read.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "work_files.h"

namespace {

constexpr uid_t nobody = 65534;
constexpr uid_t other_user = 1234;

// Everything of a file that a replacement must keep, the bytes aside.
struct kept_state {
  ino_t inode = 0;
  nlink_t links = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  std::map<std::string, std::string> attributes;  // every extended attribute, ACLs among them
  bool operator==(const kept_state&) const = default;
};

std::ostream& operator<<(std::ostream& os, const kept_state& k) {
  os << "{inode " << k.inode << ", links " << k.links << ", owner " << k.uid << ":" << k.gid << ", mode " << std::oct
     << k.mode << std::dec;
  for (const auto& [name, value] : k.attributes) os << ", " << name << " (" << value.size() << " bytes)";
  return os << "}";
}

kept_state state_of(const std::filesystem::path& file) {
  kept_state k;
  struct stat st;
  if (stat(file.c_str(), &st) != 0) {
    ADD_FAILURE() << "stat " << file << ": " << std::strerror(errno);
    return k;
  }
  k = {st.st_ino, st.st_nlink, st.st_uid, st.st_gid, st.st_mode & 07777, {}};
  char names[4096];
  const ssize_t n = listxattr(file.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < n;) {
    const std::string name(names + at);
    char value[4096];
    const ssize_t size = getxattr(file.c_str(), name.c_str(), value, sizeof value);
    k.attributes[name] = size < 0 ? "?" : std::string(value, static_cast<std::size_t>(size));
    at += static_cast<ssize_t>(name.size()) + 1;
  }
  return k;
}

// Runs a command of the acl or attr packages; false when it is missing or
// the file system refuses.
bool run_tool(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

struct kept_case {
  std::string_view tool;  // sets what must be kept, on $F; empty: nothing beyond the mode
  mode_t mode;
  bool same_file;  // replaced in place: the file stays the one it was
  const char* why;
};

const kept_case kept_cases[] = {
    {"setfacl -m u:nobody:rw- $F && setfattr -n user.part -v 7 $F", 0640, false,
     "an ACL and an attribute of the user's: carried over, and checked, by the move"},
    {"setfattr -n user.part -v 7 $F", 0600, false, "an extended attribute alone"},
    {"", 02750, false, "the setgid bit"},
    {"", 01640, false, "the sticky bit"},
    {"ln $F $D/twin.cdl", 0644, true, "a hard link: written in place, as the same file"},
};

// Whatever the old drawing had, the new one has: the group's bits are not
// widened to the ACL's mask, nobody's entry stays, the attribute stays.
TEST(ReplacedDrawing, KeepsItsModeAclAndExtendedAttributes) {
  for (const kept_case& c : kept_cases) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    put_worked_example(dir);
    put_old_drawing(dir, "part.cdl");
    ASSERT_EQ(chmod((dir / "part.cdl").c_str(), c.mode), 0);
    if (!c.tool.empty()) {
      const std::string command = "F=" + quoted(dir / "part.cdl") + " D=" + quoted(dir.path()) + "; " +
                                  std::string(c.tool);
      if (!run_tool(command)) GTEST_SKIP() << "cannot run: " << c.tool << " (packages acl, attr; a file system with ACLs)";
    }
    const kept_state before = state_of(dir / "part.cdl");
    const program_result run = run_piped(dir, "part.nc\npart.cdl\ny");
    EXPECT_EQ(run.end(), exited(0));
    EXPECT_EQ(run.out, confirmed_prompts() + std::string(processing));
    EXPECT_EQ(dir.read("part.cdl"), worked_example_drawing());
    kept_state after = state_of(dir / "part.cdl");
    if (!c.same_file) after.inode = before.inode;
    EXPECT_EQ(after, before);
    if (c.same_file) {
      EXPECT_EQ(dir.read("twin.cdl"), worked_example_drawing()) << "the other link shows it too";
    }
  }
}

// A folder whose default ACL gives every new file an ACL: a replaced
// drawing that had none has none after the move either.
TEST(ReplacedDrawing, GetsNoAclOfTheFolderThatItDidNotHave) {
  scratch_dir dir;
  put_worked_example(dir);
  put_old_drawing(dir, "part.cdl");
  ASSERT_EQ(chmod((dir / "part.cdl").c_str(), 0640), 0);
  if (!run_tool("setfacl -d -m u:nobody:rwx " + quoted(dir.path())))
    GTEST_SKIP() << "cannot give the folder a default ACL (package acl)";
  const kept_state before = state_of(dir / "part.cdl");
  ASSERT_EQ(before.attributes.count("system.posix_acl_access"), 0u);
  const program_result run = run_piped(dir, "part.nc\npart.cdl\ny");
  EXPECT_EQ(run.end(), exited(0));
  kept_state after = state_of(dir / "part.cdl");
  after.inode = before.inode;
  EXPECT_EQ(after, before);
}

struct folder_case {
  mode_t folder_mode;
  bool others_drawing;  // the drawing is another user's, 0666; else the runner's own, 0644
  const char* why;
};

const folder_case folders[] = {
    {0555, false, "a read-only folder: no new file, but the drawing may be written"},
    {01777, true, "another user's drawing, open to all, in a sticky folder such as /tmp"},
    {0777, true, "another user's drawing, open to all: the owner may not be given away"},
};

// Each is written in place, as the file it is: its owner, mode and
// identity stay, and nothing new is made in the folder.
TEST(ReplacedDrawing, InAFolderThatTakesNoNewFileOrOfAnotherUserIsWrittenInPlace) {
  for (const folder_case& c : folders) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    std::filesystem::create_directory(dir / "work");
    put_worked_example(dir);
    put_old_drawing(dir, "work/part.cdl");
    program_options options;
    options.input = "../part.nc\npart.cdl\ny";
    options.dir = dir / "work";
    if (geteuid() == 0) {
      // Root may do anything: the run is nobody's.
      ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
      const std::string why = why_user_cannot_run(nobody, nc2cdl, dir.path());
      if (!why.empty()) GTEST_SKIP() << why;
      options.user = nobody;
      ASSERT_EQ(chown((dir / "work").c_str(), c.others_drawing ? 0 : nobody, 0), 0);
      ASSERT_EQ(chown((dir / "work/part.cdl").c_str(), c.others_drawing ? other_user : nobody, other_user), 0);
    } else if (c.others_drawing) {
      GTEST_SKIP() << "only root can give a drawing to another user";
    }
    ASSERT_EQ(chmod((dir / "work/part.cdl").c_str(), c.others_drawing ? 0666 : 0644), 0);
    ASSERT_EQ(chmod((dir / "work").c_str(), c.folder_mode), 0);
    const kept_state before = state_of(dir / "work/part.cdl");
    const program_result run = run_program(nc2cdl, {}, options);
    chmod((dir / "work").c_str(), 0755);
    EXPECT_EQ(run.end(), exited(0));
    EXPECT_EQ(run.out, confirmed_prompts() + std::string(processing));
    EXPECT_EQ(dir.read("work/part.cdl"), worked_example_drawing());
    EXPECT_EQ(state_of(dir / "work/part.cdl"), before);
    EXPECT_EQ(all_names_in(dir / "work"), std::vector<std::string>{"part.cdl"});
  }
}

// A drawing with a file mounted over it cannot be moved over: the move
// is refused (EBUSY) once the drawing is complete, and it is written in
// place instead, into the file that is mounted there.
TEST(ReplacedDrawing, BindMountedIsWrittenInPlaceWhenTheMoveIsRefused) {
  scratch_dir dir, elsewhere;
  put_worked_example(dir);
  put_old_drawing(dir, "part.cdl");
  put_old_drawing(elsewhere, "mounted.cdl");
  if (const std::string why = own_mount_namespace(); !why.empty()) GTEST_SKIP() << why;
  if (mount((elsewhere / "mounted.cdl").c_str(), (dir / "part.cdl").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount a file: " << std::strerror(errno);
  const program_result run = run_piped(dir, "part.nc\npart.cdl\ny");
  EXPECT_EQ(run.end(), exited(0));
  EXPECT_EQ(run.out, confirmed_prompts() + std::string(processing));
  EXPECT_EQ(dir.read("part.cdl"), worked_example_drawing());
  EXPECT_EQ(elsewhere.read("mounted.cdl"), worked_example_drawing());
  umount2((dir / "part.cdl").c_str(), MNT_DETACH);
  EXPECT_TRUE(old_drawing_untouched(dir, "part.cdl")) << "the file under the mount";
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"part.cdl", "part.nc"}));
}

// A link to nowhere, relative, in another folder: the file is made where
// the link leads, in that folder, as writing through the link makes it.
TEST(ReplacedDrawing, LinkToNowhereInAnotherFolderMakesTheFileInThatFolder) {
  scratch_dir dir;
  put_worked_example(dir);
  std::filesystem::create_directory(dir / "sub");
  ASSERT_EQ(symlink("gone.cdl", (dir / "sub/link.cdl").c_str()), 0);
  const program_result run = run_piped(dir, "part.nc\nsub/link.cdl\ny");
  EXPECT_EQ(run.end(), exited(0));
  EXPECT_EQ(run.out, confirmed_prompts() + std::string(processing));
  EXPECT_EQ(dir.read("sub/gone.cdl"), worked_example_drawing());
  EXPECT_EQ(std::filesystem::read_symlink(dir / "sub/link.cdl"), "gone.cdl");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"part.nc", "sub"}));
  EXPECT_EQ(all_names_in(dir / "sub"), (std::vector<std::string>{"gone.cdl", "link.cdl"}));
}

// The system's protection of links in sticky folders, where it is on.
bool links_protected() {
  const std::string setting = read_file("/proc/sys/fs/protected_symlinks");
  return !setting.empty() && setting[0] != '0';
}

// Root confirms a drawing in a sticky folder open to all, where another
// user has put a link to one of root's files: the program does not follow
// the link itself, and the system refuses to, so the file the link names
// stays as it was.
TEST(ReplacedDrawing, LinkAnotherUserPlantedInAStickyFolderIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "the case is root's";
  if (!links_protected()) GTEST_SKIP() << "fs.protected_symlinks is off on this machine";
  scratch_dir dir, roots;
  put_worked_example(dir);
  put_old_drawing(roots, "precious.cdl");
  std::filesystem::create_directory(dir / "tmp");
  ASSERT_EQ(chmod((dir / "tmp").c_str(), 01777), 0);
  ASSERT_EQ(symlink((roots / "precious.cdl").c_str(), (dir / "tmp/x.cdl").c_str()), 0);
  ASSERT_EQ(lchown((dir / "tmp/x.cdl").c_str(), other_user, other_user), 0);
  const program_result run = run_piped(dir, "part.nc\ntmp/x.cdl\ny");
  EXPECT_EQ(run.end(), exited(1));
  EXPECT_EQ(run.out, confirmed_prompts() + cant_open("tmp/x.cdl"));
  EXPECT_TRUE(old_drawing_untouched(roots, "precious.cdl"));
}

// The NC file and a drawing on two file systems, each the first file made
// there: the same inode number, and still two files.
TEST(ReplacedDrawing, DrawingWithTheNcFilesInodeNumberOnAnotherFileSystemIsAnotherFile) {
  scratch_dir dir;
  small_file_system a(dir / "a", "64k");
  if (!a.mounted()) GTEST_SKIP() << a.why_not();
  std::filesystem::create_directory(dir / "b");
  if (mount("nc2cdl-test", (dir / "b").c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0)
    GTEST_SKIP() << "cannot mount a second tmpfs: " << std::strerror(errno);
  put_worked_example(dir, "a/part.nc");
  put_old_drawing(dir, "b/part.cdl");
  struct stat nc, cdl;
  ASSERT_EQ(stat((dir / "a/part.nc").c_str(), &nc), 0);
  ASSERT_EQ(stat((dir / "b/part.cdl").c_str(), &cdl), 0);
  if (nc.st_ino != cdl.st_ino) {
    umount2((dir / "b").c_str(), MNT_DETACH);
    GTEST_SKIP() << "the two file systems gave different inode numbers";
  }
  const program_result run = run_piped(dir, "a/part.nc\nb/part.cdl\ny");
  EXPECT_EQ(run.end(), exited(0));
  EXPECT_EQ(run.out, confirmed_prompts() + std::string(processing));
  EXPECT_EQ(dir.read("b/part.cdl"), worked_example_drawing());
  umount2((dir / "b").c_str(), MNT_DETACH);
}

// Works in a folder while it lives: a path too long to be given whole
// from the root can be given from there.
class working_in {
 public:
  explicit working_in(const std::filesystem::path& dir) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~working_in() { std::filesystem::current_path(before_); }
  working_in(const working_in&) = delete;
  working_in& operator=(const working_in&) = delete;

 private:
  std::filesystem::path before_;
};

// A path of `length` bytes, relative, in folders of up to 200 bytes, that
// ends in "x.cdl"; the folders are made in the working folder.
std::string deep_name(std::size_t length) {
  std::string path;
  while (length - path.size() > 200 + 6) {
    path += std::string(200, 'd') + "/";
    std::filesystem::create_directory(path);
  }
  path += std::string(length - path.size() - 6, 'd') + "/";
  std::filesystem::create_directory(path);
  return path + "x.cdl";
}

// A drawing name that no system call could take is refused before any of
// the NC program is read, with the message of any name that cannot be
// opened.
TEST(DrawingName, TheSystemCannotTakeIsRefusedBeforeTheConversion) {
  struct name_case {
    std::string name;
    const char* why;
  };
  scratch_dir dir;
  put_worked_example(dir);
  std::filesystem::create_directory(dir / "sub");
  const name_case names[] = {
      {std::string(252, 'd') + ".cdl", "256 bytes: one more than the longest file name"},
      {"sub/" + std::string(256, 'd') + "/x.cdl", "a folder's name too long"},
      {std::string(2000, 'd') + "/" + std::string(2095, 'd'), "a path of 4096 bytes: one more than any path"},
  };
  const auto before = snapshot(dir);
  for (const name_case& c : names) {
    SCOPED_TRACE(c.why);
    const program_result run = run_piped(dir, "part.nc\n" + c.name + "\n");
    EXPECT_EQ(run.end(), exited(1));
    EXPECT_EQ(run.out, prompts() + cant_open(c.name));
    EXPECT_EQ(snapshot(dir), before);
  }
}

// A path the system can create is never refused for the length of the
// temporary file's name: 4090 bytes of 4095, new or confirmed.
TEST(DrawingName, LongestPathTheSystemCreatesIsWritten) {
  for (bool confirmed : {false, true}) {
    SCOPED_TRACE(confirmed ? "a confirmed drawing" : "a new name");
    scratch_dir dir;
    put_worked_example(dir);
    const working_in here(dir.path());
    const std::string name = deep_name(4090);
    ASSERT_EQ(name.size(), 4090u);
    if (confirmed) {
      std::ofstream(name, std::ios::binary) << old_drawing;
    }
    const program_result run = run_piped(dir, "part.nc\n" + name + (confirmed ? "\ny" : "\n"));
    EXPECT_EQ(run.end(), exited(0));
    EXPECT_EQ(run.out, (confirmed ? confirmed_prompts() : prompts()) + std::string(processing));
    EXPECT_EQ(read_file(name), worked_example_drawing());
    EXPECT_EQ(all_names_in(std::filesystem::path(name).parent_path()), std::vector<std::string>{"x.cdl"});
  }
}

}  // namespace
