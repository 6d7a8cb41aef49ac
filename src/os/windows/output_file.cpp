// Output files on Windows: a temporary file beside the target, moved over
// it, or moved to a name that must still be free, which the move itself
// refuses to replace.
#include "os/output_file.h"

#include <windows.h>

#include <cwchar>
#include <optional>

#include "os/windows/control_handler.h"
#include "os/windows/handle.h"
#include "os/windows/wide_text.h"

namespace os {
namespace {

// The name the control handler removes. It lives as long as the program,
// so that the handler's thread never reads a name that was freed; one
// output file is open at a time.
wchar_t registered_temporary[32768];

// What stands under a name, and whether its bytes go to a disk file.
struct target {
  bool exists = false;
  bool regular = false;    // a file on a disk, replaced by moving
  bool directory = false;
  bool link = false;       // a reparse point: the name leads elsewhere
};

target target_of(const std::wstring& name) {
  target t;
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return t;
  t.exists = true;
  t.link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  HANDLE h = CreateFileW(name.c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A link that leads nowhere: what is written replaces the link.
    t.regular = true;
    t.link = false;
    return t;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info)) {
    t.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    t.regular = !t.directory;
  }
  CloseHandle(h);
  return t;
}

// A link keeps pointing where it did: the file it leads to is the one
// replaced, in that file's own folder.
std::wstring replaced_file(const std::wstring& name) {
  HANDLE h = CreateFileW(name.c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return name;
  wchar_t path[32768];
  const DWORD n = GetFinalPathNameByHandleW(h, path, static_cast<DWORD>(std::size(path)), FILE_NAME_NORMALIZED);
  CloseHandle(h);
  if (n == 0 || n >= std::size(path)) return name;
  return std::wstring(path, n);
}

// A name beside `final` that nothing stands under, created empty and
// open for writing; its name is left in registered_temporary.
HANDLE create_temporary(const std::wstring& final) {
  static const wchar_t digits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  std::uint64_t seed = static_cast<std::uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15u ^ GetCurrentProcessId();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = final + L".";
    for (int i = 0; i < 6; ++i) {
      seed = seed * 6364136223846793005u + 1442695040888963407u;
      name.push_back(digits[(seed >> 33) % 36]);
    }
    if (name.size() >= std::size(registered_temporary)) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return INVALID_HANDLE_VALUE;
    }
    // Registered before it exists, so that no control event can leave it
    // behind.
    std::wmemcpy(registered_temporary, name.c_str(), name.size() + 1);
    remove_on_exit(registered_temporary);
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, share_all, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    const DWORD error = GetLastError();
    remove_on_exit(nullptr);
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

bool name_taken_error(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

// The attributes a replaced file keeps, as a replaced file keeps its
// permission bits on POSIX systems.
constexpr DWORD kept_attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Moves the complete file over the old one. A read-only file refuses to be
// replaced, although the folder allows it: the flag is taken off for the
// move, and the new file gets it with the old one's other attributes.
bool replace_file(const std::wstring& from, const std::wstring& to) {
  const DWORD old = GetFileAttributesW(to.c_str());
  const bool read_only = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) != 0;
  if (read_only) SetFileAttributesW(to.c_str(), old & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = GetLastError();
    if (read_only) SetFileAttributesW(to.c_str(), old);
    SetLastError(error);
    return false;
  }
  if (old != INVALID_FILE_ATTRIBUTES && (old & kept_attributes) != 0)
    SetFileAttributesW(to.c_str(), old & kept_attributes);
  return true;
}

}  // namespace

output_file::~output_file() {
  out_.close();
  if (!temporary_.empty()) {
    remove_on_exit(nullptr);
    if (const std::optional<std::wstring> wide = wide_name(temporary_)) DeleteFileW(wide->c_str());
  }
}

bool output_file::open(const std::string& name, output_mode mode) {
  const std::optional<std::wstring> wide = wide_name(name);
  if (!wide) return false;
  mode_ = mode;
  const target t = target_of(*wide);
  if (mode == output_mode::create_new && t.exists) {
    SetLastError(ERROR_FILE_EXISTS);
    return false;
  }
  if (t.directory) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (t.exists && !t.regular) {
    // A device (NUL, a console, a serial port) takes the bytes in place.
    HANDLE h = CreateFileW(wide->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    out_ = file{handle_from(h)};
    return true;
  }
  const std::wstring final = mode == output_mode::replace && t.link ? replaced_file(*wide) : *wide;
  HANDLE h = create_temporary(final);
  if (h == INVALID_HANDLE_VALUE) return false;
  out_ = file{handle_from(h)};
  temporary_ = utf8_of(registered_temporary);
  final_ = utf8_of(final);
  return true;
}

commit_outcome output_file::commit() {
  if (!out_.close()) return commit_outcome::failed;
  if (temporary_.empty()) return commit_outcome::ok;
  const std::optional<std::wstring> from = wide_name(temporary_);
  const std::optional<std::wstring> to = wide_name(final_);
  if (!from || !to) return commit_outcome::failed;
  commit_outcome outcome = commit_outcome::ok;
  if (mode_ == output_mode::create_new) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails if anything
    // appeared under the name meanwhile.
    if (!MoveFileExW(from->c_str(), to->c_str(), 0))
      outcome = name_taken_error(GetLastError()) ? commit_outcome::name_taken : commit_outcome::failed;
  } else if (!replace_file(*from, *to)) {
    outcome = commit_outcome::failed;
  }
  if (outcome == commit_outcome::ok) {
    remove_on_exit(nullptr);
    temporary_.clear();
  }
  return outcome;
}

}  // namespace os
