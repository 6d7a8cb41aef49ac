// The console: texts out, bytes of typed names in, and one raw key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/file.h"

namespace os {

bool is_terminal(handle h);

// Writes the text whole, at once. A console that nobody reads any more
// takes nothing; the run goes on regardless.
void write_console(handle h, std::string_view text);

// The next bytes of the console's input, as UTF-8 on a console that gives
// characters, as they are from a pipe or a file.
read_result read_console(handle h, char* into, std::size_t n);

// A name as the console's input gave it, in UTF-8. On Windows, a name
// whose bytes are no UTF-8 (one piped from a file written in a Command
// Prompt's code page, by `echo` or an older program) is read in the
// console's input code page, or in the system's OEM code page when there is
// no console; typed names are UTF-8 already and stay as they are. Elsewhere
// the bytes are the name.
std::string name_from_console(std::string bytes);

// One key press as the terminal gives it.
struct key_press {
  bool pressed = false;    // false when the terminal gave no key (it was closed)
  std::uint32_t code = 0;  // the first byte of the key's character; 0 for a key without one
  std::string text;        // the bytes the key typed, UTF-8
};

// Reads one key the moment it is pressed: type-ahead is discarded first,
// the terminal neither echoes it nor waits for Enter, and Ctrl-C is an
// ordinary key (code 3). The terminal's settings come back on every path,
// also when a signal ends the program meanwhile; what was typed after the
// key is dropped with the raw mode.
key_press read_raw_key(handle terminal);

}  // namespace os
