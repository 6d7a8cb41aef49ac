// The operator's console: unbuffered texts out, words in.
#include "run/console.h"

#include <utility>

#include "nc/white_space.h"
#include "os/names.h"
#include "os/terminal.h"

namespace {

// Inside quotes a line end still ends the word: a name is on one line.
bool ends_word(int ch, bool quoted) {
  if (quoted) return ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f';
  return is_white_space(ch);
}

}  // namespace

name_rules console::system_name_rules() {
  return {os::longest_name, os::names_in_quotes, os::input_may_start_with_bom};
}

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
  bool quoted = false;
  for (; ch >= 0 && !ends_word(ch, quoted); ch = next_byte()) {
    if (rules_.quotes && ch == '"') {
      quoted = !quoted;
    } else if (word.text.size() < rules_.longest) {
      word.text.push_back(static_cast<char>(ch));
    } else {
      word.cut = true;
    }
  }
  word_end_ = ch;
  constexpr std::string_view bom = "\xef\xbb\xbf";
  if (rules_.bom && first_word_ && word.text.starts_with(bom)) {
    word.text.erase(0, bom.size());
    if (word.text.empty()) {
      first_word_ = false;
      return read_word();  // the mark stood alone on its line
    }
  }
  first_word_ = false;
  // A name cut at the longest is refused whatever it holds; any other is
  // taken in the console's characters.
  if (!word.cut) word.text = os::name_from_console(std::move(word.text));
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
