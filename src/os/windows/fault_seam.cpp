// The seam of the calls that put an output file under its name (see
// fault_seam.h): each call is the system's own unless a test asked for it
// to fail.
#include "os/windows/fault_seam.h"

#include <atomic>
#include <cstddef>

namespace os::fault_seam {
namespace {

struct fault {
  std::atomic<DWORD> error{0};  // 0: none asked for
  std::atomic<int> times{0};
  std::atomic<int> skip{0};
};
fault faults[static_cast<std::size_t>(call::count)];

// The error the call is to fail with now, or 0 for the system's call.
DWORD failure_of(call c) {
  fault& f = faults[static_cast<std::size_t>(c)];
  if (f.times.load() <= 0) return 0;
  if (f.skip.load() > 0) {
    f.skip.fetch_sub(1);
    return 0;
  }
  f.times.fetch_sub(1);
  return f.error.load();
}

}  // namespace

void fail_call(call c, DWORD error, int times, int skip) {
  fault& f = faults[static_cast<std::size_t>(c)];
  f.error.store(error);
  f.skip.store(skip);
  f.times.store(times);
}

void clear() {
  for (fault& f : faults) f.times.store(0);
}

BOOL replace_file(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup) {
  const DWORD error = failure_of(call::replace_file);
  if (error == 0) return ReplaceFileW(replaced, replacement, backup, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
  switch (error) {
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
      // The new file could not be renamed: with a backup name both files
      // keep their names; without one the old file is gone.
      if (backup == nullptr) DeleteFileW(replaced);
      break;
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2:
      // The old file is under the backup name (or a name of the system's
      // choosing), the new one still under its own: nothing has the name.
      if (backup != nullptr) MoveFileExW(replaced, backup, MOVEFILE_REPLACE_EXISTING);
      break;
    default:
      // ERROR_UNABLE_TO_REMOVE_REPLACED and every other error: both files
      // keep their names.
      break;
  }
  SetLastError(error);
  return FALSE;
}

BOOL move_file(const wchar_t* from, const wchar_t* to, DWORD flags) {
  const DWORD error = failure_of(call::move_file);
  if (error == 0) return MoveFileExW(from, to, flags);
  SetLastError(error);
  return FALSE;
}

HANDLE reopen_temporary(const wchar_t* name, DWORD access) {
  const DWORD error = failure_of(call::reopen_temporary);
  if (error == 0)
    return CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

BOOL write_file(HANDLE h, const void* bytes, DWORD n, DWORD* put) {
  const DWORD error = failure_of(call::write_file);
  if (error == 0) return WriteFile(h, bytes, n, put, nullptr);
  *put = 0;
  SetLastError(error);
  return FALSE;
}

}  // namespace os::fault_seam
