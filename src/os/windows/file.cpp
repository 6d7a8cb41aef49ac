// Files on Windows: a handle is a HANDLE, names are UTF-8 turned into
// UTF-16, and every byte is read and written as it is (no text mode).
#include "os/file.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "os/windows/fault_seam.h"
#include "os/windows/handle.h"
#include "os/windows/wide_text.h"

namespace os {
namespace {

// ReadFile and WriteFile take a DWORD count; larger requests go in parts.
constexpr std::size_t largest_transfer = std::size_t{1} << 30;

file_status status_from(HANDLE h) {
  file_status s;
  if (GetFileType(h) != FILE_TYPE_DISK) return s;  // a pipe, a console, NUL
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return s;
  s.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_kind::directory : file_kind::regular;
  s.identity = {info.dwVolumeSerialNumber,
                (std::uint64_t{info.nFileIndexHigh} << 32) | std::uint64_t{info.nFileIndexLow}};
  return s;
}

}  // namespace

handle standard_input() { return handle_from(GetStdHandle(STD_INPUT_HANDLE)); }
handle standard_output() { return handle_from(GetStdHandle(STD_OUTPUT_HANDLE)); }
handle standard_error() { return handle_from(GetStdHandle(STD_ERROR_HANDLE)); }

read_result read_some(handle h, char* into, std::size_t n) {
  if (!h.valid()) return {0, true};
  DWORD got = 0;
  if (!ReadFile(handle_of(h), into, static_cast<DWORD>(std::min(n, largest_transfer)), &got, nullptr)) {
    // A pipe whose writer has gone has ended, as a POSIX pipe ends.
    const DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return {0, false};
    return {0, true};
  }
  return {got, false};
}

bool write_all(handle h, const char* bytes, std::size_t n, std::size_t* written) {
  std::size_t done = 0;
  bool ok = h.valid();
  while (ok && n > 0) {
    DWORD put = 0;
    if (!fault_seam::write_file(handle_of(h), bytes, static_cast<DWORD>(std::min(n, largest_transfer)), &put) ||
        put == 0) {
      done += put;
      ok = false;
      break;
    }
    bytes += put;
    n -= put;
    done += put;
  }
  if (written != nullptr) *written = done;
  return ok;
}

bool rewind(handle h) {
  // SetFilePointerEx on a pipe or a console does not fail: it means nothing.
  if (!h.valid() || GetFileType(handle_of(h)) != FILE_TYPE_DISK) return false;
  return SetFilePointerEx(handle_of(h), LARGE_INTEGER{}, nullptr, FILE_BEGIN) != 0;
}

std::optional<std::uint64_t> write_position(handle h) {
  if (!h.valid() || GetFileType(handle_of(h)) != FILE_TYPE_DISK) return std::nullopt;
  LARGE_INTEGER at{};
  if (!SetFilePointerEx(handle_of(h), LARGE_INTEGER{}, &at, FILE_CURRENT)) return std::nullopt;
  return static_cast<std::uint64_t>(at.QuadPart);
}

bool write_all_at(handle h, const char* bytes, std::size_t n, std::uint64_t at) {
  if (!h.valid()) return false;
  while (n > 0) {
    // The offset goes with the call, so that calls from several threads
    // do not share the file's position.
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(at);
    place.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD put = 0;
    if (!WriteFile(handle_of(h), bytes, static_cast<DWORD>(std::min(n, largest_transfer)), &put, &place) ||
        put == 0)
      return false;
    bytes += put;
    n -= put;
    at += put;
  }
  return true;
}

bool set_write_position(handle h, std::uint64_t at) {
  if (!h.valid()) return false;
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(at);
  return SetFilePointerEx(handle_of(h), to, nullptr, FILE_BEGIN) != 0;
}

set_aside_outcome set_aside(handle, std::uint64_t, std::uint64_t) { return set_aside_outcome::not_here; }

std::optional<std::uint64_t> size_of(handle h) {
  LARGE_INTEGER size{};
  if (!h.valid() || GetFileType(handle_of(h)) != FILE_TYPE_DISK || !GetFileSizeEx(handle_of(h), &size))
    return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool end_file_at(handle h, std::uint64_t size) {
  return set_write_position(h, size) && SetEndOfFile(handle_of(h)) != 0;
}

bool file::close() {
  if (!h_.valid()) return true;
  const BOOL ok = CloseHandle(handle_of(h_));
  h_ = {};
  return ok != 0;
}

std::optional<file_status> status_of(handle h) {
  if (!h.valid()) return std::nullopt;
  return status_from(handle_of(h));
}

std::optional<file_status> status_of_name(const std::string& name) {
  const std::optional<std::wstring> wide = wide_name(name);
  if (!wide) return std::nullopt;
  // No access asked: only the attributes are read. Backup semantics open
  // a directory too.
  HANDLE h = CreateFileW(wide->c_str(), 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  const file_status s = status_from(h);
  CloseHandle(h);
  // A device has no identity to compare: it is nobody's NC file.
  if (s.kind == file_kind::other) return std::nullopt;
  return s;
}

bool name_exists(const std::string& name) {
  const std::optional<std::wstring> wide = wide_name(name);
  // The attributes are those of the name itself: a link is not followed.
  return wide && GetFileAttributesW(wide->c_str()) != INVALID_FILE_ATTRIBUTES;
}

file open_for_reading(const std::string& name) {
  const std::optional<std::wstring> wide = wide_name(name);
  if (!wide) return {};
  HANDLE h = CreateFileW(wide->c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  return file{handle_from(h)};
}

file open_scratch_file() {
  std::wstring folder(32767, L'\0');
  const DWORD n = GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
  if (n == 0 || n >= folder.size()) return {};
  folder.resize(n);
  // Created under a free name and removed by the system once closed, from
  // its first moment: no end of the run leaves it behind.
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  std::uint64_t seed = static_cast<std::uint64_t>(now.QuadPart) ^ (std::uint64_t{GetCurrentProcessId()} << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    wchar_t digits[17];
    for (int i = 0; i < 16; ++i) digits[i] = L"0123456789abcdef"[(seed >> (4 * i)) & 15];
    digits[16] = L'\0';
    const std::wstring name = folder + L"nc2cdl-" + digits + L".tmp";
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, share_all, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) return file{handle_from(h)};
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

int last_error() { return static_cast<int>(GetLastError()); }
void restore_error(int error) { SetLastError(static_cast<DWORD>(error)); }

std::string error_text(int error) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n > 0 ? utf8_of(std::wstring_view(text, n)) : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message;
}

}  // namespace os
