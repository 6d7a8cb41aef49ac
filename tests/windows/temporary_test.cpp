// The temporary file of an output file, with another program trying to
// hold it open: the system removes it whatever that program does, and
// nothing is left of it after the run, committed or not.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "os/file.h"
#include "os/output_file.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using windows_test::scratch_folder;

// hold_file.exe (beside this program) holding `name` open: what it
// answered, and it holds the file until release().
class holder {
 public:
  holder(const fs::path& name, const wchar_t* share) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path program = fs::path(self).parent_path() / L"hold_file.exe";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, in_read = nullptr;
    CreatePipe(&out_read, &out_write, &inherit, 0);
    CreatePipe(&in_read, &in_write_, &inherit, 0);
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(in_write_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = in_read;
    start.hStdOutput = out_write;
    start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring line = L"\"" + program.wstring() + L"\" \"" + name.wstring() + L"\" " + share;
    started_ = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                              &process_) != 0;
    CloseHandle(out_write);
    CloseHandle(in_read);
    char c;
    DWORD got = 0;
    while (ReadFile(out_read, &c, 1, &got, nullptr) && got == 1 && c != '\n')
      if (c != '\r') answer_.push_back(c);
    CloseHandle(out_read);
  }
  ~holder() { release(); }
  holder(const holder&) = delete;
  holder& operator=(const holder&) = delete;

  bool started() const { return started_; }
  const std::string& answer() const { return answer_; }
  void release() {
    if (in_write_ != nullptr) CloseHandle(in_write_);
    in_write_ = nullptr;
    if (started_) {
      WaitForSingleObject(process_.hProcess, 10000);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
      started_ = false;
    }
  }

 private:
  HANDLE in_write_ = nullptr;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
  std::string answer_;
};

// Whatever the way to the name (moved, copied over a file with a second
// name, not committed), another program cannot keep the temporary: it is
// marked for removal from its first moment, so an open that would not
// share its removal is refused, and one that shares it (which Windows
// refuses as well, wine not) holds it only until that program lets go.
TEST(WindowsTemporary, AnotherProgramCannotKeepIt) {
  struct way {
    const char* why;
    bool old_file, second_name, commit;
  };
  const way ways[] = {
      {"a new drawing, moved to its name", false, false, true},
      {"a drawing replaced by ReplaceFileW", true, false, true},
      {"a drawing with a second name, copied over in place", true, true, true},
      {"a run that ends before the commit", true, false, false},
  };
  for (const way& w : ways) {
    SCOPED_TRACE(w.why);
    scratch_folder dir;
    std::vector<std::string> before;
    if (w.old_file) {
      dir.write("part.cdl", "old");
      before.push_back("part.cdl");
    }
    if (w.second_name) {
      ASSERT_TRUE(CreateHardLinkW((dir / "twin.cdl").c_str(), (dir / "part.cdl").c_str(), nullptr));
      before.push_back("twin.cdl");
    }
    std::unique_ptr<holder> sharing;
    {
      os::output_file out;
      ASSERT_TRUE(out.open(dir.name("part.cdl"), os::output_mode::replace));
      ASSERT_TRUE(os::write_all(out.get(), "VIEW", 4));
      std::vector<std::string> now = dir.names();
      ASSERT_EQ(now.size(), before.size() + 1);
      std::string temporary;
      for (const std::string& name : now)
        if (name.rfind("part.cdl.", 0) == 0) temporary = name;
      ASSERT_EQ(temporary.size(), std::string("part.cdl.").size() + 6);
      {
        holder other(dir / temporary, L"no-delete");
        ASSERT_TRUE(other.started());
        EXPECT_EQ(other.answer(), "refused " + std::to_string(ERROR_SHARING_VIOLATION));
      }
      sharing = std::make_unique<holder>(dir / temporary, L"all");
      ASSERT_TRUE(sharing->started());
      EXPECT_TRUE(sharing->answer() == "held" || sharing->answer().rfind("refused ", 0) == 0) << sharing->answer();
      if (w.commit) {
        EXPECT_EQ(out.commit(), os::commit_outcome::ok);
      }
    }
    // The run has ended; the other program lets go, and nothing of the
    // temporary is left.
    sharing->release();
    const std::vector<std::string> after = dir.names();
    EXPECT_EQ(after, w.commit ? (w.old_file ? before : std::vector<std::string>{"part.cdl"}) : before);
    EXPECT_EQ(dir.read("part.cdl"), w.commit ? "VIEW" : "old");
  }
}

// A drawing's name as long as a part of a name may be (255 units): the
// temporary and the backup beside it are cut to fit, and every way to the
// name writes it.
TEST(WindowsTemporary, LongestNameIsWritten) {
  struct way {
    const char* why;
    os::output_mode mode;
    bool old_file, second_name;
  };
  const way ways[] = {
      {"a new name", os::output_mode::create_new, false, false},
      {"a free name in replace mode", os::output_mode::replace, false, false},
      {"an old drawing replaced by ReplaceFileW", os::output_mode::replace, true, false},
      {"an old drawing with a second name, copied over", os::output_mode::replace, true, true},
  };
  for (const std::size_t length : {249u, 254u, 255u}) {
    const std::string name = std::string(length - 4, 'p') + ".cdl";
    for (const way& w : ways) {
      SCOPED_TRACE(std::to_string(length) + " characters, " + w.why);
      scratch_folder dir;
      std::vector<std::string> expected{name};
      if (w.old_file) dir.write(name, "old");
      if (w.second_name) {
        ASSERT_TRUE(CreateHardLinkW((dir / "twin.cdl").c_str(), (dir / name).c_str(), nullptr));
        expected.push_back("twin.cdl");
      }
      os::output_file out;
      ASSERT_TRUE(out.open(dir.name(name), w.mode));
      ASSERT_TRUE(os::write_all(out.get(), "VIEW", 4));
      EXPECT_EQ(out.commit(), os::commit_outcome::ok);
      EXPECT_EQ(dir.read(name), "VIEW");
      EXPECT_EQ(dir.names(), expected);
    }
  }
}

}  // namespace
