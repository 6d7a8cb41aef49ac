// What a file name can be on the system being built for, as far as the
// console's reading of a typed name needs to know.
#pragma once

#include <cstddef>
#include <string_view>

#if !defined(_WIN32)
#include <climits>
#endif

namespace os {

#if defined(_WIN32)
// The longest name Windows takes is 32,767 UTF-16 units; no UTF-8 text of
// 4 bytes a unit or more fits in it.
inline constexpr std::size_t longest_name = 4 * 32768;
// A name may stand in double quotes, blanks and all, as the Command Prompt
// and a file dragged into a console window write it; no Windows name holds
// a double quote.
inline constexpr bool names_in_quotes = true;
// What ends a folder in a name: either slash, and the colon of a drive.
inline constexpr std::string_view folder_ends = "/\\:";
// A file of names saved as UTF-8 by a Windows editor may begin with the
// byte order mark, which is no part of the first name.
inline constexpr bool input_may_start_with_bom = true;
#else
// The longest path the system's calls take, in bytes: PATH_MAX counts the
// NUL that ends it. A typed name is read up to one byte more, so that a
// name too long to be opened is told from one that fits.
inline constexpr std::size_t longest_path = PATH_MAX - 1;
inline constexpr std::size_t longest_name = longest_path + 1;
inline constexpr bool names_in_quotes = false;
inline constexpr std::string_view folder_ends = "/";
inline constexpr bool input_may_start_with_bom = false;
#endif

}  // namespace os
