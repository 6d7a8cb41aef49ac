// White space as the C library has it in the "C" locale: what the console
// skips between typed words and what is skipped in front of a number text.
#pragma once

// ch is a char or a byte read as an int; the end of input (-1) is none.
constexpr bool is_white_space(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}
