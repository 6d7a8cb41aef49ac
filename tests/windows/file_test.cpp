// The Win32 platform layer on real files, pipes and devices: bytes as they
// are, one file under every spelling of its name, UTF-8 names, and output
// files that appear under their name only when complete.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "os/file.h"
#include "os/output_file.h"
#include "os/process.h"
#include "os/terminal.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using windows_test::scratch_folder;
using windows_test::utf8;

std::string read_all(os::handle h) {
  std::string bytes;
  char block[4096];
  for (;;) {
    const os::read_result r = os::read_some(h, block, sizeof block);
    EXPECT_FALSE(r.failed);
    if (r.failed || r.size == 0) return bytes;
    bytes.append(block, r.size);
  }
}

// Every byte a drawing can hold, line ends above all, the way the program
// writes them: no CR added, none taken away, nothing at the end.
constexpr std::string_view drawing_bytes("VIEW 1,1,0,0,0,1,0,0,0,1\r\nLF\nCR\r\x1a\0\xff end", 39);

TEST(WindowsFiles, BytesAreWrittenAndReadAsTheyAre) {
  scratch_folder dir;
  os::output_file out;
  ASSERT_TRUE(out.open(dir.name("part.cdl"), os::output_mode::create_new));
  ASSERT_TRUE(os::write_all(out.get(), drawing_bytes.data(), drawing_bytes.size()));
  ASSERT_EQ(out.commit(), os::commit_outcome::ok);
  EXPECT_EQ(dir.read("part.cdl"), drawing_bytes);
  os::file in = os::open_for_reading(dir.name("part.cdl"));
  ASSERT_TRUE(in.is_open());
  EXPECT_EQ(read_all(in.get()), drawing_bytes);
  ASSERT_TRUE(os::rewind(in.get()));
  EXPECT_EQ(read_all(in.get()), drawing_bytes);
}

// The same-file refusal rests on this: every way to name the NC file
// leads to its identity, and no other file has it.
TEST(WindowsFiles, OneFileHasOneIdentityUnderEverySpelling) {
  scratch_folder dir;
  fs::create_directory(dir / "sub");
  dir.write("part.nc", "X1.\n");
  dir.write("other.nc", "X1.\n");
  ASSERT_TRUE(CreateHardLinkW((dir / "linked.nc").c_str(), (dir / "part.nc").c_str(), nullptr));
  os::file nc = os::open_for_reading(dir.name("part.nc"));
  ASSERT_TRUE(nc.is_open());
  const std::optional<os::file_status> st = os::status_of(nc.get());
  ASSERT_TRUE(st);
  EXPECT_EQ(st->kind, os::file_kind::regular);
  struct spelling {
    std::string name;
    bool same;
    const char* why;
  };
  const spelling spellings[] = {
      {dir.name("part.nc"), true, "the name itself"},
      {dir.name("PART.NC"), true, "names are compared without case"},
      {dir.name("sub\\..\\part.nc"), true, "through a folder and back"},
      {utf8(dir / "part.nc").insert(0, "\\\\?\\"), true, "the long-path form"},
      {dir.name("linked.nc"), true, "a hard link"},
      {dir.name("other.nc"), false, "a copy is another file"},
      {dir.name("sub"), false, "a folder"},
  };
  for (const auto& s : spellings) {
    SCOPED_TRACE(s.why);
    const std::optional<os::file_status> other = os::status_of_name(s.name);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->identity == st->identity, s.same);
  }
  EXPECT_EQ(os::status_of_name(dir.name("sub"))->kind, os::file_kind::directory);
  EXPECT_FALSE(os::status_of_name(dir.name("missing.nc")));
}

TEST(WindowsFiles, ExistenceOfNames) {
  scratch_folder dir;
  fs::create_directory(dir / "sub");
  dir.write("part.cdl", "old");
  EXPECT_TRUE(os::name_exists(dir.name("part.cdl")));
  EXPECT_TRUE(os::name_exists(dir.name("sub")));
  EXPECT_FALSE(os::name_exists(dir.name("missing.cdl")));
  EXPECT_FALSE(os::name_exists(dir.name("missing\\part.cdl")));
}

// A name that is no UTF-8, or holds a NUL, cannot be a Windows path: it
// opens nothing, exists nowhere and creates nothing.
TEST(WindowsFiles, NamesThatCannotBeAPathOpenNothing) {
  scratch_folder dir;
  const std::string names[] = {
      dir.name("part") + "\xff.nc",            // not UTF-8
      dir.name("part") + "\xc3.nc",            // a character cut short
      dir.name("part") + "\xed\xa0\x80.nc",    // half a UTF-16 pair written as UTF-8
      dir.name("part.nc") + std::string(1, '\0') + "x",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_FALSE(os::open_for_reading(name).is_open());
    EXPECT_FALSE(os::name_exists(name));
    EXPECT_FALSE(os::status_of_name(name));
    os::output_file out;
    EXPECT_FALSE(out.open(name, os::output_mode::create_new));
    EXPECT_FALSE(out.open(name, os::output_mode::replace));
  }
  EXPECT_TRUE(dir.names().empty());
}

TEST(WindowsFiles, Utf8NamesAreWideNames) {
  scratch_folder dir;
  const fs::path name = u8"\u00e9bauche \u5de5\u5177.cdl";  // ébauche 工具.cdl
  os::output_file out;
  ASSERT_TRUE(out.open(dir.name(name), os::output_mode::create_new));
  ASSERT_TRUE(os::write_all(out.get(), "VIEW", 4));
  ASSERT_EQ(out.commit(), os::commit_outcome::ok);
  EXPECT_TRUE(fs::exists(dir / name));
  EXPECT_EQ(dir.read(name), "VIEW");
  EXPECT_TRUE(os::open_for_reading(dir.name(name)).is_open());
  EXPECT_TRUE(os::name_exists(dir.name(name)));
}

TEST(WindowsOutputFile, NewFileAppearsOnlyWhenCommitted) {
  scratch_folder dir;
  {
    os::output_file out;
    ASSERT_TRUE(out.open(dir.name("part.cdl"), os::output_mode::create_new));
    ASSERT_TRUE(os::write_all(out.get(), "VIEW", 4));
    EXPECT_FALSE(fs::exists(dir / "part.cdl"));
    // Not committed: the temporary goes, and nothing is left.
  }
  EXPECT_TRUE(dir.names().empty());
}

TEST(WindowsOutputFile, NewFileNeverReplacesOneThatAppearedMeanwhile) {
  scratch_folder dir;
  {
    os::output_file out;
    ASSERT_TRUE(out.open(dir.name("part.cdl"), os::output_mode::create_new));
    ASSERT_TRUE(os::write_all(out.get(), "VIEW", 4));
    dir.write("part.cdl", "somebody else's");
    EXPECT_EQ(out.commit(), os::commit_outcome::name_taken);
    EXPECT_EQ(dir.read("part.cdl"), "somebody else's");
  }
  {
    os::output_file again;
    EXPECT_FALSE(again.open(dir.name("part.cdl"), os::output_mode::create_new));
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"part.cdl"});
}

TEST(WindowsOutputFile, ReplaceReplacesTheOldFileWhole) {
  scratch_folder dir;
  dir.write("part.cdl", "an old drawing, longer than the new one");
  os::output_file out;
  ASSERT_TRUE(out.open(dir.name("part.cdl"), os::output_mode::replace));
  ASSERT_TRUE(os::write_all(out.get(), "VIEW", 4));
  EXPECT_EQ(dir.read("part.cdl"), "an old drawing, longer than the new one");
  ASSERT_EQ(out.commit(), os::commit_outcome::ok);
  EXPECT_EQ(dir.read("part.cdl"), "VIEW");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"part.cdl"});
}

// A read-only drawing may not be written, as one without write permission
// on POSIX systems: it is refused before anything is written, and stays
// as it was.
TEST(WindowsOutputFile, ReadOnlyFileIsNotReplaced) {
  scratch_folder dir;
  dir.write("part.cdl", "old");
  const std::wstring name = (dir / "part.cdl").wstring();
  ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_READONLY));
  {
    os::output_file out;
    EXPECT_FALSE(out.open(dir.name("part.cdl"), os::output_mode::replace));
  }
  EXPECT_EQ(dir.read("part.cdl"), "old");
  EXPECT_NE(GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"part.cdl"});
}

// ReplaceFileW gives the new drawing the old one's attributes.
TEST(WindowsOutputFile, ReplacedFileKeepsItsAttributes) {
  scratch_folder dir;
  dir.write("part.cdl", "old");
  const std::wstring name = (dir / "part.cdl").wstring();
  ASSERT_TRUE(SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_HIDDEN));
  os::output_file out;
  ASSERT_TRUE(out.open(dir.name("part.cdl"), os::output_mode::replace));
  ASSERT_TRUE(os::write_all(out.get(), "VIEW", 4));
  ASSERT_EQ(out.commit(), os::commit_outcome::ok);
  EXPECT_EQ(dir.read("part.cdl"), "VIEW");
  EXPECT_NE(GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"part.cdl"});
}

// Another program holds the drawing open for reading and writing and lets
// others do the same: the look at the name shares that much, and so does
// the copy in place, which the move that such a handle refuses falls back
// to.
TEST(WindowsOutputFile, DrawingOpenInAnotherProgramIsReplacedInPlace) {
  scratch_folder dir;
  dir.write("part.cdl", "an old drawing, longer than the new one");
  const std::wstring name = (dir / "part.cdl").wstring();
  HANDLE other = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  {
    os::output_file out;
    ASSERT_TRUE(out.open(dir.name("part.cdl"), os::output_mode::replace));
    ASSERT_TRUE(os::write_all(out.get(), "VIEW", 4));
    EXPECT_EQ(out.commit(), os::commit_outcome::ok);
  }
  char bytes[64] = {};
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(other, bytes, sizeof bytes, &got, nullptr));
  CloseHandle(other);
  EXPECT_EQ(std::string(bytes, got), "VIEW");
  EXPECT_EQ(dir.read("part.cdl"), "VIEW");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"part.cdl"});
}

// A drawing with a second name is written in place, as the same file; one
// that another file took the name of after the look is not written at all.
TEST(WindowsOutputFile, OnlyTheFileLookedAtIsWrittenInPlace) {
  scratch_folder dir;
  dir.write("part.cdl", "old");
  ASSERT_TRUE(CreateHardLinkW((dir / "twin.cdl").wstring().c_str(), (dir / "part.cdl").wstring().c_str(), nullptr));
  {
    os::output_file out;
    ASSERT_TRUE(out.open(dir.name("part.cdl"), os::output_mode::replace));
    ASSERT_TRUE(os::write_all(out.get(), "VIEW", 4));
    EXPECT_EQ(out.commit(), os::commit_outcome::ok);
  }
  EXPECT_EQ(dir.read("twin.cdl"), "VIEW");
  {
    os::output_file out;
    ASSERT_TRUE(out.look(dir.name("part.cdl")));
    ASSERT_TRUE(DeleteFileW((dir / "part.cdl").wstring().c_str()));
    dir.write("part.cdl", "another file");
    EXPECT_FALSE(out.open(os::output_mode::replace));
  }
  EXPECT_EQ(dir.read("part.cdl"), "another file");
  EXPECT_EQ(dir.read("twin.cdl"), "VIEW");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"part.cdl", "twin.cdl"}));
}

TEST(WindowsOutputFile, FolderCannotBeWritten) {
  scratch_folder dir;
  fs::create_directory(dir / "sub");
  os::output_file out;
  EXPECT_FALSE(out.open(dir.name("sub"), os::output_mode::replace));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"sub"});
}

// NUL is no file on a disk: it takes the bytes in place, and no temporary
// is made beside it.
TEST(WindowsOutputFile, DeviceIsWrittenInPlace) {
  os::output_file out;
  ASSERT_TRUE(out.open("NUL", os::output_mode::replace));
  EXPECT_TRUE(os::write_all(out.get(), "VIEW", 4));
  EXPECT_EQ(out.commit(), os::commit_outcome::ok);
}

TEST(WindowsPipes, PipeGivesItsBytesThenEndsWhenTheWriterHasGone) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  os::file in{os::handle{reinterpret_cast<std::intptr_t>(read_end)}};
  os::file out{os::handle{reinterpret_cast<std::intptr_t>(write_end)}};
  EXPECT_FALSE(os::is_terminal(in.get()));
  EXPECT_FALSE(os::is_terminal(out.get()));
  // Console texts to a pipe are the bytes: no CR before a line feed.
  os::write_console(out.get(), "Input file name: \n\xc3\xa9");
  out.close();
  EXPECT_EQ(read_all(in.get()), "Input file name: \n\xc3\xa9");
  const os::read_result end = os::read_console(in.get(), nullptr, 0);
  EXPECT_FALSE(end.failed);
  EXPECT_EQ(end.size, 0u);
  EXPECT_FALSE(os::rewind(in.get()));
}

TEST(WindowsFiles, ScratchFileIsReadBackAndLeavesNothing) {
  os::file f = os::open_scratch_file();
  ASSERT_TRUE(f.is_open());
  ASSERT_TRUE(os::write_all(f.get(), drawing_bytes.data(), drawing_bytes.size()));
  ASSERT_TRUE(os::rewind(f.get()));
  EXPECT_EQ(read_all(f.get()), drawing_bytes);
  EXPECT_TRUE(f.close());
}

TEST(WindowsProcess, AtLeastOneCore) {
  EXPECT_GE(os::usable_cores(), 1u);
  EXPECT_LE(os::usable_cores(), 64u);
}

}  // namespace
