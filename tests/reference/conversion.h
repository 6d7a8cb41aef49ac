// A slow reference conversion that the program is judged by, written from
// the conversion rules and sharing no code with src/: the NC
// file as DOS text, the walk over each line exactly as the rules state it
// (one character at a time, on a NUL-terminated copy), and the number texts
// read by the C library's correctly rounding strtof.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "reference/coordinate.h"
#include "reference/number.h"

namespace reference {

// The bytes as DOS text: every CR removed, the input ends at the first Ctrl-Z.
inline std::string dos_text(std::string_view bytes) {
  std::string text;
  for (char ch : bytes) {
    if (ch == '\x1a') break;
    if (ch != '\r') text.push_back(ch);
  }
  return text;
}

// The complete lines of the text, each with its line feed; a last line
// without one is dropped.
inline std::vector<std::string> complete_lines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t lf; (lf = text.find('\n', begin)) != std::string_view::npos; begin = lf + 1)
    lines.emplace_back(text.substr(begin, lf + 1 - begin));
  return lines;
}

// A line draws when the walk meets an axis letter. The walk reaches every
// character in front of the first NUL that a run does not take, and a run
// only follows a letter the walk met; so this is the same as an axis letter
// in front of the first NUL.
inline bool holds_axis_letter(std::string_view line) {
  return line.substr(0, line.find('\0')).find_first_of("XYZ") != std::string_view::npos;
}

inline bool is_run_char(char ch, char letter) {
  return is_digit(ch) || ch == '.' || ch == '-' || ch == '+' || ch == ' ' || ch == letter;
}

// Takes the axis word whose letter stands at b[p] and returns where the walk
// rests: on the run's ending character.
inline std::size_t take_axis_word(const char* b, std::size_t p, float& coordinate, bool& pfil) {
  const char letter = b[p];
  pfil = true;
  std::size_t q = p + 1;
  bool chkpt = false;
  while (is_run_char(b[q], letter)) chkpt |= b[q++] == '.';
  float d = read_number(std::string_view(b + p + 1, q - p - 1));
  if (!chkpt) d = d / 1000.0f;
  coordinate = d;
  return q;
}

struct point3 {
  float x = 0, y = 0, z = 0;
};

// The walk over one line (its line feed last): X, then Y, then Z tested at
// each position, then one step on. Returns whether it met an axis letter.
inline bool walk(const std::string& line, point3& at) {
  const char* b = line.c_str();  // the NUL behind the line ends the walk
  bool pfil = false;
  for (std::size_t j = 0; b[j] != '\0'; ++j) {
    if (b[j] == 'X') j = take_axis_word(b, j, at.x, pfil);
    if (b[j] == 'Y') j = take_axis_word(b, j, at.y, pfil);
    if (b[j] == 'Z') j = take_axis_word(b, j, at.z, pfil);
  }
  return pfil;
}

// The drawing the NC bytes must give, byte for byte.
inline std::string drawing(std::string_view nc_bytes) {
  std::string out = "VIEW 1,1,0,0,0,1,0,0,0,1\r\n";
  point3 now;
  long n = 0;  // number of the line, from 1
  for (const std::string& line : complete_lines(dos_text(nc_bytes))) {
    ++n;
    const point3 before = now;
    const bool pfil = walk(line, now);
    if (!pfil || n == 1) continue;
    out += "LINE  ";
    for (float v : {before.x, before.y, before.z, now.x, now.y, now.z}) out += coordinate(v) + ",";
    out += n % 2 == 1 ? "10,1,1\r\n" : "5,1,1\r\n";
  }
  return out;
}

}  // namespace reference
