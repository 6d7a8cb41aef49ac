// The operator's console: texts out on standard output, each written at
// once, and file names in from standard input, one word at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "os/file.h"

// A word as the console read it.
struct console_word {
  std::string text;
  bool typed_before = false;  // it stood on a line that was typed before it was asked for
  // The word went on past the longest name the system takes: text holds
  // its first bytes, which no file can be opened by, and the rest was
  // read and dropped.
  bool cut = false;
};

// How a name is typed: where the system's names may stand in double
// quotes, a quote opens or closes a stretch in which blanks and tabs are
// part of the word, and the quotes themselves are not.
struct name_rules {
  std::size_t longest;
  bool quotes;
  bool bom = false;  // a UTF-8 byte order mark that starts the input is dropped
};

class console {
 public:
  console(os::handle in, os::handle out, name_rules rules = system_name_rules())
      : in_(in), out_(out), rules_(rules) {}
  console(const console&) = delete;
  console& operator=(const console&) = delete;

  os::handle input() const { return in_; }

  // Writes the text straight to the output: it is on the screen before the
  // program waits for anything.
  void say(std::string_view text);

  // The next word: white space before it is skipped, empty lines included;
  // it ends at white space or the end of input, and is held only as far as
  // the longest name. What follows it stays pending for the next read.
  // None when the input ends first.
  std::optional<console_word> read_word();

  // For input that is not a terminal: skips the rest of the line on which
  // the last word ended and takes the byte after it; none at the end of input.
  std::optional<unsigned char> byte_after_word_line();

 private:
  int next_byte();  // -1 at the end of input or on a read error

  static name_rules system_name_rules();

  os::handle in_, out_;
  name_rules rules_;
  char buffer_[4096];
  std::size_t pos_ = 0, len_ = 0;
  std::size_t reads_ = 0;  // reads made of the input so far
  int word_end_ = -1;      // the byte that ended the last word; -1 for the end of input
  bool first_word_ = true;  // no word has been read yet
};
