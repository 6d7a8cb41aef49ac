// UTF-8 and UTF-16 through the system's own conversion.
#include "os/windows/wide_text.h"

#include "os/windows/long_name.h"

#include <windows.h>

#include <climits>

namespace os {
namespace {

// The conversions take int counts; nothing the programs convert comes near.
bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX / 4); }

// Converts in two passes, one to count the UTF-16 units and one to fill a string of that size. An
// empty result alone says nothing: ok is true for empty text and false for a failure.
std::wstring to_wide(std::string_view text, DWORD flags, bool& ok, UINT code_page = CP_UTF8) {
  ok = true;
  if (text.empty()) return {};
  ok = fits_int(text.size());
  if (!ok) return {};
  const int size = static_cast<int>(text.size());
  // The explicit size keeps a terminating NUL out of the count: the three bytes E2 82 AC give n =
  // 1.
  const int n = MultiByteToWideChar(code_page, flags, text.data(), size, nullptr, 0);
  ok = n > 0;
  if (!ok) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ok = MultiByteToWideChar(code_page, flags, text.data(), size, wide.data(), n) == n;
  return wide;
}

}  // namespace

std::optional<std::wstring> wide_name(std::string_view utf8) {
  bool ok = false;
  std::wstring wide;
  // An empty name or one with a NUL skips the conversion, so ok stays false and it takes the same
  // error path as malformed bytes.
  if (!utf8.empty() && utf8.find('\0') == std::string_view::npos) wide = to_wide(utf8, MB_ERR_INVALID_CHARS, ok);
  if (!ok) {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  return long_name_form(wide);
}

std::wstring wide_text(std::string_view utf8) {
  bool ok = false;
  return to_wide(utf8, 0, ok);
}

bool is_utf8(std::string_view bytes) {
  bool ok = false;
  // Empty input counts as UTF-8, so name_from_console returns it before asking for a code page.
  to_wide(bytes, MB_ERR_INVALID_CHARS, ok);
  return ok;
}

std::optional<std::wstring> wide_of(std::string_view bytes, unsigned code_page) {
  bool ok = false;
  std::wstring wide = to_wide(bytes, MB_ERR_INVALID_CHARS, ok, code_page);
  if (!ok) return std::nullopt;
  return wide;
}

std::string utf8_of(std::wstring_view wide) {
  if (wide.empty() || !fits_int(wide.size())) return {};
  const int size = static_cast<int>(wide.size());
  // With flags 0 an unpaired surrogate becomes U+FFFD instead of failing the whole text.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

}  // namespace os
