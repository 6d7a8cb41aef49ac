// White space as the program knows it, in typed file names and in front of
// a number: blank, tab, line feed, vertical tab, form feed, carriage return.
#pragma once

constexpr bool is_white_space(int ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}
