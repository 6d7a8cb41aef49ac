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
};

class console {
 public:
  console(os::handle in, os::handle out) : in_(in), out_(out) {}
  console(const console&) = delete;
  console& operator=(const console&) = delete;

  os::handle input() const { return in_; }

  // Writes the text straight to the output: it is on the screen before the
  // program waits for anything.
  void say(std::string_view text);

  // The next word: white space before it is skipped, empty lines included;
  // it ends at white space or the end of input. What follows it stays
  // pending for the next read. None when the input ends first.
  std::optional<console_word> read_word();

  // For input that is not a terminal: skips the rest of the line on which
  // the last word ended and takes the byte after it; none at the end of input.
  std::optional<unsigned char> byte_after_word_line();

 private:
  int next_byte();  // -1 at the end of input or on a read error

  os::handle in_, out_;
  char buffer_[4096];
  std::size_t pos_ = 0, len_ = 0;
  std::size_t reads_ = 0;  // reads made of the input so far
  int word_end_ = -1;      // the byte that ended the last word; -1 for the end of input
};
