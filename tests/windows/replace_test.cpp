// The replace of a drawing on Windows when a step of it fails: every error
// that ReplaceFileW, MoveFileExW and the reopening of the new file are
// documented to give, made through the Windows layer's fault seam (a test
// machine gives none of them), leaves the whole new drawing under a name
// the caller is told, and never leaves the name without either drawing
// when it can be helped.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/file.h"
#include "os/output_file.h"
#include "os/windows/fault_seam.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using os::fault_seam::call;
using windows_test::scratch_folder;

constexpr std::string_view old_drawing = "an old drawing, longer than the new one\r\n";
constexpr std::string_view new_drawing = "VIEW 1,1,0,0,0,1,0,0,0,1\r\n";

struct injected {
  call c;
  DWORD error;
  int times = 1;
};

struct replace_case {
  const char* why;
  std::vector<injected> faults;
  os::commit_outcome outcome;
  // Where the drawings are afterwards: under the name, and the new one
  // under the kept name when kept.
  std::string_view under_name;  // empty: nothing is under the name
  bool old_kept_beside;         // the old drawing is left under a backup name beside
};

class fault_cleared : public testing::Test {
 protected:
  ~fault_cleared() override { os::fault_seam::clear(); }
};
using WindowsReplaceFaults = fault_cleared;

TEST_F(WindowsReplaceFaults, EveryErrorOfTheReplaceKeepsTheNewDrawingWhole) {
  const replace_case cases[] = {
      {"with a backup name both keep their names: copied in place",
       {{call::replace_file, ERROR_UNABLE_TO_MOVE_REPLACEMENT}}, os::commit_outcome::ok, new_drawing, false},
      {"the old file could not be removed: copied in place",
       {{call::replace_file, ERROR_UNABLE_TO_REMOVE_REPLACED}}, os::commit_outcome::ok, new_drawing, false},
      {"any other error: copied in place",
       {{call::replace_file, ERROR_ACCESS_DENIED}}, os::commit_outcome::ok, new_drawing, false},
      {"the old file is under the backup name: the new one takes the name",
       {{call::replace_file, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2}}, os::commit_outcome::ok, new_drawing, false},
      {"the new one cannot take the name: the old one comes back, and is copied over",
       {{call::replace_file, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2}, {call::move_file, ERROR_SHARING_VIOLATION}},
       os::commit_outcome::ok, new_drawing, false},
      {"neither can take the name: the new one is kept under its own",
       {{call::replace_file, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2}, {call::move_file, ERROR_ACCESS_DENIED, 2}},
       os::commit_outcome::kept, {}, true},
      {"the new file cannot be opened again for the copy: kept, the old one as it was",
       {{call::replace_file, ERROR_UNABLE_TO_MOVE_REPLACEMENT}, {call::reopen_temporary, ERROR_SHARING_VIOLATION}},
       os::commit_outcome::kept, old_drawing, false},
  };
  for (const replace_case& c : cases) {
    SCOPED_TRACE(c.why);
    scratch_folder dir;
    dir.write("part.cdl", old_drawing);
    os::output_file out;
    ASSERT_TRUE(out.open(dir.name("part.cdl"), os::output_mode::replace));
    ASSERT_TRUE(os::write_all(out.get(), new_drawing.data(), new_drawing.size()));
    for (const injected& f : c.faults) os::fault_seam::fail_call(f.c, f.error, f.times);
    EXPECT_EQ(out.commit(), c.outcome);
    os::fault_seam::clear();
    std::vector<std::string> expected{"part.cdl"};
    if (c.under_name.empty()) {
      EXPECT_FALSE(fs::exists(dir / "part.cdl"));
      expected.clear();
    } else {
      EXPECT_EQ(dir.read("part.cdl"), c.under_name);
    }
    const std::vector<std::string> names = dir.names();
    if (c.outcome == os::commit_outcome::kept) {
      // The new drawing beside the old name, under the name the caller is told.
      const std::string kept = windows_test::utf8(fs::u8path(out.kept_name()).filename());
      EXPECT_EQ(fs::u8path(out.kept_name()), dir / fs::u8path(kept));
      EXPECT_EQ(dir.read(fs::u8path(kept)), new_drawing);
      expected.push_back(kept);
    }
    if (c.outcome == os::commit_outcome::kept) {
      EXPECT_TRUE(out.old_whole());
    }
    if (c.old_kept_beside) {
      // And the old drawing under its backup name, which the caller is
      // told too: nothing of either lost.
      const fs::path old_kept = fs::u8path(out.old_kept_name());
      EXPECT_EQ(old_kept.parent_path(), (dir / "part.cdl").parent_path());
      EXPECT_EQ(dir.read(old_kept.filename()), old_drawing);
      expected.push_back(windows_test::utf8(old_kept.filename()));
    } else {
      EXPECT_EQ(out.old_kept_name(), "");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
}

// A drawing under a name that was free: a move that fails sends it the way
// of a copy, to a name that must still be free (a new name) or is made
// (the operator's name in replace mode).
TEST_F(WindowsReplaceFaults, RefusedMoveToAFreeNameIsCopied) {
  for (const os::output_mode mode : {os::output_mode::create_new, os::output_mode::replace}) {
    SCOPED_TRACE(mode == os::output_mode::create_new ? "a new name" : "a free name in replace mode");
    scratch_folder dir;
    os::output_file out;
    ASSERT_TRUE(out.open(dir.name("part.cdl"), mode));
    ASSERT_TRUE(os::write_all(out.get(), new_drawing.data(), new_drawing.size()));
    os::fault_seam::fail_call(call::move_file, ERROR_ACCESS_DENIED);
    EXPECT_EQ(out.commit(), os::commit_outcome::ok);
    EXPECT_EQ(dir.read("part.cdl"), new_drawing);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"part.cdl"});
  }
}

// A drawing with a second name is copied over in place. A write that
// fails before the first byte changed leaves the old drawing as it was; one
// that fails midway (a full disk) leaves it emptied, as no part of a file
// may pass for all of it, and the new drawing whole under the temporary's
// name, which the caller is told.
TEST_F(WindowsReplaceFaults, CopyInPlaceThatFailsKeepsOneWholeDrawing) {
  // Larger than one piece of the copy, so that it takes two writes.
  std::string large(300 * 1024, 'L');
  large += "\r\n";
  for (const int before_failure : {0, 1}) {
    SCOPED_TRACE(before_failure == 0 ? "the first write fails" : "the second write fails");
    scratch_folder dir;
    dir.write("part.cdl", old_drawing);
    ASSERT_TRUE(CreateHardLinkW((dir / "twin.cdl").c_str(), (dir / "part.cdl").c_str(), nullptr));
    os::output_file out;
    ASSERT_TRUE(out.open(dir.name("part.cdl"), os::output_mode::replace));
    ASSERT_TRUE(os::write_all(out.get(), large.data(), large.size()));
    os::fault_seam::fail_call(call::write_file, ERROR_DISK_FULL, 1, before_failure);
    const os::commit_outcome outcome = out.commit();
    os::fault_seam::clear();
    if (before_failure == 0) {
      EXPECT_EQ(outcome, os::commit_outcome::failed);
      EXPECT_EQ(dir.read("part.cdl"), old_drawing);
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"part.cdl", "twin.cdl"}));
      continue;
    }
    EXPECT_EQ(outcome, os::commit_outcome::kept);
    const fs::path kept = fs::u8path(out.kept_name());
    EXPECT_EQ(kept.parent_path(), (dir / "part.cdl").parent_path());
    EXPECT_TRUE(dir.read(kept.filename()) == large);
    EXPECT_EQ(dir.read("part.cdl"), "");
    EXPECT_EQ(dir.read("twin.cdl"), "");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"part.cdl", windows_test::utf8(kept.filename()), "twin.cdl"}));
  }
}

}  // namespace
