// The operator's console: texts out on standard output, each written at
// once, and file names in from standard input, one word at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class console {
 public:
  console(int in_fd, int out_fd) : in_(in_fd), out_(out_fd) {}
  console(const console&) = delete;
  console& operator=(const console&) = delete;

  int in_fd() const { return in_; }

  // Writes the text straight to the output: it is on the screen before the
  // program waits for anything.
  void say(std::string_view text);

  // The next word: white space before it is skipped, empty lines included;
  // it ends at white space or the end of input. What follows it stays
  // pending for the next read. None when the input ends first.
  std::optional<std::string> read_word();

  // For input that is not a terminal: skips the rest of the line on which
  // the last word ended and takes the byte after it; none at the end of input.
  std::optional<unsigned char> byte_after_word_line();

 private:
  int next_byte();  // -1 at the end of input or on a read error

  int in_, out_;
  char buffer_[4096];
  std::size_t pos_ = 0, len_ = 0;
  int word_end_ = -1;  // the byte that ended the last word; -1 for the end of input
};
