// The overwrite key: raw from a terminal, or the next byte of a pipe.
#include "run/answer_key.h"

#include <string_view>

#include "os/terminal.h"

namespace {

// Control keys show in caret notation (^C, ^[); Enter shows nothing, since
// the line end follows anyway; a character of the terminal's own encoding
// shows as itself.
std::string echo_of(std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto first = static_cast<unsigned char>(bytes[0]);
  if (first == '\r' || first == '\n') return {};
  if (first < 0x20 || first == 0x7F) return {'^', static_cast<char>(first ^ 0x40)};
  if (first < 0x80) return std::string(1, static_cast<char>(first));
  return std::string(bytes);
}

}  // namespace

answer_key read_answer_key(console& con) {
  answer_key key;
  if (os::is_terminal(con.input())) {
    const os::key_press press = os::read_raw_key(con.input());
    if (!press.pressed) return key;
    key.overw = static_cast<int>(press.code);
    key.echo = echo_of(press.text);
  } else if (auto byte = con.byte_after_word_line()) {
    key.overw = *byte;
    key.echo = echo_of(std::string_view(reinterpret_cast<const char*>(&*byte), 1));
  }
  return key;
}
