// The text form of a CDL drawing's records, in one place for the writer
// and for cdl2svg's reader: the VIEW record, the LINE keyword, the field
// separator, the record end and the colour codes.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The first record, always these constants.
inline constexpr std::string_view view_record = "VIEW 1,1,0,0,0,1,0,0,0,1";
// A LINE record: the keyword (two blanks, as the format has it), six
// coordinates, the colour code and two fields that are always 1.
inline constexpr std::string_view line_keyword = "LINE  ";
inline constexpr char field_separator = ',';
inline constexpr int line_record_fields = 9;
inline constexpr std::string_view line_record_trailer = "1,1";  // fields 8 and 9
// The writer ends every record with CR LF; a reader takes LF alone too.
inline constexpr std::string_view record_end = "\r\n";

constexpr int colour_odd_line = 10;  // record of an odd-numbered NC line
constexpr int colour_even_line = 5;  // record of an even-numbered NC line
inline constexpr std::string_view colour_odd_line_text = "10";
inline constexpr std::string_view colour_even_line_text = "5";

// Pieces of the form joined at compile time, so that the writer copies a
// whole tail with one move: join_text<separator_text, ..., record_end>().
template <std::size_t n>
struct fixed_text {
  std::array<char, n> bytes{};
  constexpr std::string_view view() const { return {bytes.data(), n}; }
};

template <const std::string_view&... parts>
constexpr auto join_text() {
  fixed_text<(parts.size() + ...)> t;
  std::size_t at = 0;
  for (std::string_view p : {parts...}) {
    for (char c : p) t.bytes[at++] = c;
  }
  return t;
}
