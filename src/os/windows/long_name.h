// Names past the classic path limit, given to Windows in the form that has
// none.
#pragma once

#include <cstddef>
#include <string>

namespace os {

// Windows refuses a path of MAX_PATH (260) UTF-16 units or more, and a
// folder of 248 or more, unless the path is in its \\?\ form; a program
// that declares itself long-path aware in its manifest is spared that
// only where the system has long paths turned on. The form is taken from
// 248 units on, so that the temporary name beside a drawing, seven units
// longer, is inside the limit whenever the drawing's name is.
inline constexpr std::size_t long_name_from = 260 - 12;

// The name as the wide-character calls take it: unchanged when its full
// path is shorter than long_name_from; otherwise its full path, resolved
// and normalised as Windows resolves a name (the current folder, "." and
// "..", "/" as "\"), in the \\?\ form, \\server\share\... as
// \\?\UNC\server\share\.... A name already in a form that bypasses the
// normalisation (\\?\..., \\.\...) is left as it is; a long name that
// ends in a device name (NUL, CON) gives the device, \\.\NUL.
std::wstring long_name_form(const std::wstring& name);

}  // namespace os
