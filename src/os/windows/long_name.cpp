// The \\?\ form of a long name: a name in that form is passed to the file
// system as it stands, so it is made absolute and normalised here first,
// as the system would have done with the name in its classic form.
#include "os/windows/long_name.h"

#include <windows.h>

#include <string_view>

namespace os {
namespace {

bool starts_with(std::wstring_view text, std::wstring_view front) { return text.substr(0, front.size()) == front; }

// Names the system takes as they stand, without normalising them: the
// \\?\ form itself, the device namespace, and the object manager's \??\.
bool bypasses_normalising(std::wstring_view name) {
  return starts_with(name, L"\\\\?\\") || starts_with(name, L"\\\\.\\") || starts_with(name, L"\\??\\");
}

// The full path of the name as the system resolves it; empty on failure.
std::wstring full_path(const std::wstring& name) {
  std::wstring full(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 3; ++attempt) {
    const DWORD n = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return {};
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.assign(n, L'\0');  // n counts the terminating NUL when the buffer was too small
  }
  return {};
}

}  // namespace

std::wstring long_name_form(const std::wstring& name) {
  // A short name can still resolve to a long path in a long current
  // folder: the length that counts is that of the full path.
  if (bypasses_normalising(name)) return name;
  const std::wstring full = full_path(name);
  if (full.empty()) return name;
  // A device name (NUL, CON, COM1) in any folder resolves into the device
  // namespace: the device is what the name means, however long the folder.
  if (bypasses_normalising(full)) return name.size() < long_name_from ? name : full;
  if (full.size() < long_name_from) return name;
  if (starts_with(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace os
