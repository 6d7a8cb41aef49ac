// The operator's console: unbuffered texts out, words in.
#include "run/console.h"

#include <cerrno>
#include <unistd.h>

#include "white_space.h"

void console::say(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(out_, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nobody sees the console any more; the run goes on
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

int console::next_byte() {
  if (pos_ == len_) {
    ssize_t n;
    do n = ::read(in_, buffer_, sizeof buffer_);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return -1;
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
  }
  return static_cast<unsigned char>(buffer_[pos_++]);
}

std::optional<std::string> console::read_word() {
  int ch;
  do ch = next_byte();
  while (is_white_space(ch));
  if (ch < 0) {
    word_end_ = -1;
    return std::nullopt;
  }
  std::string word;
  while (ch >= 0 && !is_white_space(ch)) {
    word.push_back(static_cast<char>(ch));
    ch = next_byte();
  }
  word_end_ = ch;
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
