// Text between the programs' UTF-8 and the UTF-16 of the Win32 calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace os {

// A file name for the wide-character calls, in the \\?\ form when it is
// too long for the classic one (long_name.h). None when the bytes are no
// UTF-8 or hold a NUL: such a name cannot be a Windows path, and the last
// error is then ERROR_INVALID_NAME. A character beyond U+FFFF, four bytes
// of UTF-8, is a surrogate pair in UTF-16, and back.
std::optional<std::wstring> wide_name(std::string_view utf8);

// Console text: bytes that are no UTF-8 show as U+FFFD instead of being lost.
std::wstring wide_text(std::string_view utf8);

std::string utf8_of(std::wstring_view wide);

// Whether the bytes are UTF-8 throughout.
bool is_utf8(std::string_view bytes);

// Text in one of Windows' code pages as UTF-16; none when the bytes are no
// text of it (a lead byte without its second byte, in a code page of two).
std::optional<std::wstring> wide_of(std::string_view bytes, unsigned code_page);

}  // namespace os
