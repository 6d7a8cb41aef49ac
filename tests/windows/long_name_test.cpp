// Names past the classic path limit: the name conversion gives Windows the
// \\?\ form of the full path from 248 UTF-16 units on, resolved and
// normalised first, and every file call then works under such a name.
// Wine does not enforce the limit, so the forms are checked as a table,
// and real files only show that each call takes the long form.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "os/file.h"
#include "os/output_file.h"
#include "os/windows/long_name.h"
#include "os/windows/wide_text.h"

namespace {

namespace fs = std::filesystem;

std::wstring current_folder() {
  std::wstring folder(32768, L'\0');
  folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
  return folder;
}

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

struct long_name_case {
  std::string name;       // as typed, UTF-8
  std::wstring expected;  // as the wide-character calls get it
  const char* why;
};

TEST(WindowsLongNames, LongNamesTakeTheFormWithoutALimit) {
  const std::wstring here = current_folder();
  ASSERT_FALSE(here.empty());
  ASSERT_LT(here.size(), 200u) << "the test's folder leaves no room for a short relative name";
  // Lengths of whole paths, in UTF-16 units.
  const std::string a244(244, 'a'), a245(245, 'a'), b300(300, 'b');
  const std::string relative_long(os::long_name_from - here.size(), 'r');  // here + "\" + this = the limit + 1
  const std::string relative_short(os::long_name_from - here.size() - 2, 's');  // one unit under it
  // U+1D11E is two UTF-16 units and four bytes of UTF-8: the limit counts units.
  const std::string clef = "\xf0\x9d\x84\x9e";
  std::string clefs;
  for (int k = 0; k < 122; ++k) clefs += clef;  // "C:\" + 244 units + "x" = 248
  std::wstring wide_clefs;
  for (int k = 0; k < 122; ++k) wide_clefs += L"\xD834\xDD1E";

  const long_name_case cases[] = {
      {"part.nc", L"part.nc", "a short relative name is left as typed"},
      {"NUL", L"NUL", "a device"},
      {"C:\\" + a244, wide("C:\\" + a244), "247 units: under the limit"},
      {"C:\\" + a245, wide("\\\\?\\C:\\" + a245), "248 units: the long form"},
      {"C:/" + b300 + "/x/../y/./z.cdl", wide("\\\\?\\C:\\" + b300 + "\\y\\z.cdl"),
       "forward slashes, . and .. resolved first"},
      {"C:\\" + b300 + "\\part.cdl.", wide("\\\\?\\C:\\" + b300 + "\\part.cdl"),
       "a trailing dot goes, as Windows drops it"},
      {"\\\\server\\share\\" + b300, wide("\\\\?\\UNC\\server\\share\\" + b300), "a share"},
      {"//server/share/" + b300, wide("\\\\?\\UNC\\server\\share\\" + b300), "a share with forward slashes"},
      {"\\\\?\\C:\\" + b300 + "\\..\\x", wide("\\\\?\\C:\\" + b300 + "\\..\\x"),
       "the long form is taken as it stands"},
      {"\\\\.\\C:\\" + b300, wide("\\\\.\\C:\\" + b300), "so is the device namespace"},
      {"C:\\" + b300 + "\\NUL", L"\\\\.\\NUL", "a device name in a long folder is the device"},
      {relative_long, L"\\\\?\\" + here + L"\\" + wide(relative_long), "a relative name, long in its folder"},
      {relative_short, wide(relative_short), "a relative name short enough in its folder"},
      {"sub\\..\\" + relative_long, L"\\\\?\\" + here + L"\\" + wide(relative_long), "through a folder and back"},
      {"C:\\" + clefs + "x", L"\\\\?\\C:\\" + wide_clefs + L"x", "a surrogate pair counts two units"},
      {"C:\\" + clefs.substr(4) + "x", L"C:\\" + wide_clefs.substr(2) + L"x", "two units fewer: under it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::optional<std::wstring> got = os::wide_name(c.name);
    ASSERT_TRUE(got);
    EXPECT_TRUE(*got == c.expected) << os::utf8_of(*got);
  }
}

// A name that is no path at all still gives none, whatever its length.
TEST(WindowsLongNames, NoUtf8IsNoNameAtAnyLength) {
  EXPECT_FALSE(os::wide_name("C:\\" + std::string(300, 'a') + "\xff"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
}

// The names in a folder, and a folder removed with all it holds, through
// the wide calls alone on names in the long form.
std::vector<std::wstring> names_in(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return names;
}

void remove_tree(const std::wstring& folder) {
  for (const std::wstring& name : names_in(folder)) {
    const std::wstring path = folder + L"\\" + name;
    if ((GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      remove_tree(path);
    } else {
      if (!DeleteFileW(path.c_str())) ADD_FAILURE() << "delete " << GetLastError();
    }
  }
  if (!RemoveDirectoryW(folder.c_str())) ADD_FAILURE() << "rmdir " << GetLastError();
}

// A folder of its own, below the temporary folder, more than 300 units
// deep: every call of the file layer on a name in it goes through the
// long form.
class long_folder {
 public:
  long_folder() {
    base_ = L"\\\\?\\" + fs::temp_directory_path().native();
    while (!base_.empty() && base_.back() == L'\\') base_.pop_back();
    base_ += L"\\nc2cdl-long-" + std::to_wstring(GetCurrentProcessId());
    path_ = base_;
    CreateDirectoryW(path_.c_str(), nullptr);
    while (path_.size() < 320) {
      path_ += L"\\" + std::wstring(60, L'd');
      CreateDirectoryW(path_.c_str(), nullptr);
    }
  }
  ~long_folder() { remove_tree(base_); }
  long_folder(const long_folder&) = delete;
  long_folder& operator=(const long_folder&) = delete;

  // The name as a user gives it: the classic form, past the limit.
  std::string name(const std::wstring& file) const { return os::utf8_of(path_.substr(4) + L"\\" + file); }
  std::string read(const std::wstring& file) const {
    HANDLE h = CreateFileW((path_ + L"\\" + file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "(cannot be opened)";
    char block[256];
    DWORD got = 0;
    const BOOL ok = ReadFile(h, block, sizeof block, &got, nullptr);
    CloseHandle(h);
    return ok ? std::string(block, got) : "(cannot be read)";
  }
  std::vector<std::wstring> names() const { return names_in(path_); }

 private:
  std::wstring base_, path_;
};

TEST(WindowsLongNames, FilesUnderALongNameAreWrittenReplacedAndRead) {
  long_folder folder;
  const std::string drawing = folder.name(L"part.cdl");
  ASSERT_GT(drawing.size(), 300u);
  EXPECT_FALSE(os::name_exists(drawing));
  for (const std::string bytes : {"VIEW first\r\n", "VIEW second\r\n"}) {
    SCOPED_TRACE(bytes);
    const bool exists = os::name_exists(drawing);
    os::output_file out;
    ASSERT_TRUE(out.open(drawing, exists ? os::output_mode::replace : os::output_mode::create_new));
    ASSERT_TRUE(os::write_all(out.get(), bytes.data(), bytes.size()));
    ASSERT_EQ(out.commit(), os::commit_outcome::ok);
    EXPECT_EQ(folder.read(L"part.cdl"), bytes);
    EXPECT_TRUE(folder.names() == std::vector<std::wstring>{L"part.cdl"});  // no temporary file left
  }
  EXPECT_TRUE(os::name_exists(drawing));
  const std::optional<os::file_status> st = os::status_of_name(drawing);
  ASSERT_TRUE(st);
  EXPECT_EQ(st->kind, os::file_kind::regular);
  os::file in = os::open_for_reading(drawing);
  ASSERT_TRUE(in.is_open());
  char block[64];
  const os::read_result r = os::read_some(in.get(), block, sizeof block);
  EXPECT_EQ(std::string(block, r.size), "VIEW second\r\n");
}

}  // namespace
