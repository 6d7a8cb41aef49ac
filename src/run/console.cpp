// The operator's console: unbuffered texts out, words in.
#include "run/console.h"

#include "os/terminal.h"
#include "nc/white_space.h"

void console::say(std::string_view text) { os::write_console(out_, text); }

int console::next_byte() {
  if (pos_ == len_) {
    const os::read_result r = os::read_console(in_, buffer_, sizeof buffer_);
    ++reads_;
    if (r.failed || r.size == 0) return -1;
    pos_ = 0;
    len_ = r.size;
  }
  return static_cast<unsigned char>(buffer_[pos_++]);
}

std::optional<console_word> console::read_word() {
  const std::size_t reads_before = reads_;
  int ch;
  do ch = next_byte();
  while (is_white_space(ch));
  if (ch < 0) {
    word_end_ = -1;
    return std::nullopt;
  }
  console_word word;
  while (ch >= 0 && !is_white_space(ch)) {
    word.text.push_back(static_cast<char>(ch));
    ch = next_byte();
  }
  word_end_ = ch;
  word.typed_before = reads_ == reads_before;
  return word;
}

std::optional<unsigned char> console::byte_after_word_line() {
  int ch = word_end_;
  while (ch >= 0 && ch != '\n') ch = next_byte();
  if (ch < 0) return std::nullopt;
  ch = next_byte();
  if (ch < 0) return std::nullopt;
  return static_cast<unsigned char>(ch);
}
