// resource_check PROGRAM.exe VERSION: what Explorer and Windows read from
// a program file, printed and checked: the version information (product
// name and version, a description, the file's own name), an icon, and a
// manifest that declares long paths and UTF-8 as the active code page.
// Exits 1 on anything missing or wrong.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The first call only measures. With a length of -1 the count includes the ending zero, so 1 means
// an empty text and 0 a failed conversion, and both give an empty string.
std::string utf8_of(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string text(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), n, nullptr, nullptr);
  return text;
}

// The same two calls the other way, reading the text as UTF-8. A text that cannot be converted
// comes out empty.
std::wstring wide_of(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
  return wide;
}

// Raised by check and turned into the exit status at the end of main, so one run reports every
// failure instead of stopping at the first.
int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

// One string of the version information, US English in UTF-16.
std::string version_string(std::vector<char>& info, const wchar_t* name) {
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  // A string that is absent and one that is empty both come back as "", which the checks in main
  // then count as a failure.
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return {};
  // The value points into info, so it is copied out here and does not depend on that buffer
  // afterwards.
  return utf8_of(static_cast<const wchar_t*>(value));
}

// The last parameter carries the address of the caller's int. Returning TRUE keeps the enumeration
// going; FALSE would end it at the first resource.
BOOL CALLBACK count_icon(HMODULE, LPCWSTR, LPWSTR, LONG_PTR count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: resource_check PROGRAM.exe VERSION\n");
    return 2;
  }
  const std::wstring program = wide_of(argv[1]);
  const std::string version = argv[2];
  std::string file_name = argv[1];
  // Either slash ends the folder part: build\nc2cdl.exe gives nc2cdl.exe. Without a slash, npos +
  // 1 wraps to 0 and the whole name stays.
  file_name = file_name.substr(file_name.find_last_of("/\\") + 1);
  std::printf("%s\n", argv[1]);

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  std::vector<char> info(size);
  const bool has_info = size > 0 && GetFileVersionInfoW(program.c_str(), 0, size, info.data());
  check(has_info, "version information");
  if (has_info) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The length is checked before any field is read, as fixed points straight into info.
    const bool has_fixed = VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
                           length >= sizeof(VS_FIXEDFILEINFO);
    check(has_fixed, "fixed file information");
    if (has_fixed) {
      // The high word is the major number and the low word the minor one: 0x00010002 gives "1.2".
      // VERSION must therefore have exactly two parts, and the strings below are compared with
      // that same text.
      const std::string numbers = std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
                                  std::to_string(LOWORD(fixed->dwProductVersionMS));
      check(numbers == version, "product version number " + numbers);
      check(fixed->dwFileType == VFT_APP, "an application");
    }
    const std::string product = version_string(info, L"ProductName");
    const std::string product_version = version_string(info, L"ProductVersion");
    const std::string description = version_string(info, L"FileDescription");
    const std::string original = version_string(info, L"OriginalFilename");
    check(product == "nc2cdl", "ProductName: " + product);
    check(product_version == version, "ProductVersion: " + product_version);
    check(version_string(info, L"FileVersion") == version, "FileVersion: " + version_string(info, L"FileVersion"));
    check(!description.empty(), "FileDescription: " + description);
    // The comparison is exact, letter case included, so a renamed copy of the program fails here.
    check(original == file_name, "OriginalFilename: " + original);
    check(!version_string(info, L"LegalCopyright").empty(), "LegalCopyright: " + version_string(info, L"LegalCopyright"));
  }

  // Mapped as data only: none of the program's code runs and the modules it imports are not
  // loaded.
  HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  check(module != nullptr, "resources readable");
  if (module != nullptr) {
    int icons = 0, groups = 0;
    EnumResourceNamesW(module, RT_ICON, count_icon, reinterpret_cast<LONG_PTR>(&icons));
    EnumResourceNamesW(module, RT_GROUP_ICON, count_icon, reinterpret_cast<LONG_PTR>(&groups));
    check(groups == 1 && icons >= 2, "an icon of " + std::to_string(icons) + " sizes");
    // The icon's sizes, as its group lists them (a width of 0 is 256):
    // from the list's 16 pixels to Explorer's largest view.
    std::string sizes;
    if (HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON)) {
      HGLOBAL loaded = LoadResource(module, group);
      const auto* bytes = loaded != nullptr ? static_cast<const unsigned char*>(LockResource(loaded)) : nullptr;
      const DWORD length = SizeofResource(module, group);
      if (bytes != nullptr && length >= 6) {
        // The group starts with six bytes, the last two being the number of entries, low byte
        // first. Entries of 14 bytes follow, each beginning with its width.
        const unsigned count = bytes[4] | bytes[5] << 8;
        // An entry is read only if it lies wholly within the resource: two entries need 6 + 14 * 2
        // = 34 bytes.
        for (unsigned i = 0; i < count && 6 + 14 * (i + 1) <= length; ++i)
          sizes += " " + std::to_string(bytes[6 + 14 * i] == 0 ? 256 : bytes[6 + 14 * i]);
      }
    }
    // Each size is looked for with a blank on both sides, so that 16 is not found inside a longer
    // number; the blank added to sizes lets the last one match too.
    for (const char* wanted : {" 16", " 32", " 48", " 256"})
      check((sizes + " ").find(std::string(wanted) + " ") != std::string::npos,
            "an icon of" + sizes + " pixels," + wanted + " among them");
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    std::string manifest;
    if (found != nullptr) {
      HGLOBAL loaded = LoadResource(module, found);
      const char* bytes = loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
      // A resource has no ending zero, so its length comes from SizeofResource.
      if (bytes != nullptr) manifest.assign(bytes, SizeofResource(module, found));
    }
    check(!manifest.empty(), "a manifest");
    // Only the value and the closing tag are matched, so attributes on the opening tag do not
    // matter, but blanks around the value would.
    check(manifest.find(">true</longPathAware>") != std::string::npos, "long-path aware");
    check(manifest.find(">UTF-8</activeCodePage>") != std::string::npos, "UTF-8 as the active code page");
    FreeLibrary(module);
  }
  return failures == 0 ? 0 : 1;
}
