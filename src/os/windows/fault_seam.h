// The calls by which an output file reaches its name on Windows, each
// through one seam, so that a test can make one of them fail with an error
// that a test machine never gives: ReplaceFileW's own errors above all,
// which leave the old and the new file under names of their own. A failure
// made here leaves the files as the system's documentation says that
// error leaves them. Nothing is made to fail unless a test asks.
#pragma once

#include <windows.h>

namespace os::fault_seam {

enum class call {
  replace_file,     // ReplaceFileW: the new file over the old one, the old one to a backup name
  move_file,        // MoveFileExW: a file to a free name, or back from its backup name
  reopen_temporary, // CreateFileW: the temporary opened again after a refused move
  write_file,       // WriteFile of write_all: the copy over an old file in place among its callers
  count
};

// After the next `skip` calls of `c`, made as they are, `times` calls fail
// with `error`. Set by tests only.
void fail_call(call c, DWORD error, int times = 1, int skip = 0);
// Every failure asked for and not yet made is forgotten.
void clear();

// The calls themselves, made through the seam.
BOOL replace_file(const wchar_t* replaced, const wchar_t* replacement, const wchar_t* backup);
BOOL move_file(const wchar_t* from, const wchar_t* to, DWORD flags);
HANDLE reopen_temporary(const wchar_t* name, DWORD access);
BOOL write_file(HANDLE h, const void* bytes, DWORD n, DWORD* put);

}  // namespace os::fault_seam
