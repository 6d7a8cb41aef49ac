// An os::handle as the HANDLE it holds on Windows.
#pragma once

#include <windows.h>

#include "os/file.h"

namespace os {

inline HANDLE handle_of(handle h) { return reinterpret_cast<HANDLE>(h.value); }
inline handle handle_from(HANDLE h) {
  // A standard stream that the program was started without is no handle.
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return {};
  return {reinterpret_cast<std::intptr_t>(h)};
}

// Every open and create shares the file fully: another program may read,
// write, rename or remove it meanwhile, as on POSIX systems.
inline constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace os
