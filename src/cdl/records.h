// CDL drawing records: the VIEW header and one LINE record per drawn move,
// each ended by CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "byte_order.h"

#include "cdl/coordinate.h"
#include "cdl/drawing_file.h"
#include "cdl/record_form.h"
#include "conversion_state.h"

// The text last written for one axis and the float it stands for. A move
// starts where the previous one ended, and most NC lines change one or two
// axes, so most coordinates of a record are texts already made.
struct coordinate_text {
  std::uint32_t bits = 0x7FC00000;  // a NaN: no finite coordinate matches it
  std::size_t length = 0;
  char text[coordinate_text_max] = {};
};

// The latest texts of x, y and z, owned by the run like its state.
struct point_texts {
  coordinate_text x, y, z;
};

// The fixed header, written once before any NC line is read.
void write_view_record(drawing_file& gg);

// The record rule for the NC line just scanned: a LINE record from the
// previous point to the current point when the line held an axis letter and
// is not the first line of the file. Reads the state, changes nothing of it;
// texts keeps what it formats for the next record.
void write_segment_for_line(drawing_file& gg, const conversion_state& s, point_texts& texts);

// A coordinate's text while a run of lines is written one record after
// another: held in a word when it is no longer than eight bytes, as every
// coordinate below 1000 is, else in full.
struct coordinate_word {
  std::uint64_t word = 0;  // the text, first character lowest, when length <= 8
  std::size_t length = 0;
  char text[coordinate_text_max];  // the text, when longer
};

// The texts of a point's x, y and z along such a run, and the part of
// the next record they make: "x,y,z," of the point the move starts from.
struct point_words {
  coordinate_word x, y, z;
  std::size_t from_length = 0;
  char from[3 * (coordinate_text_max + 1) + 32];  // room for the copies of 32 bytes
};

// The texts of s's current point, from texts where they hold them (made
// and kept there where not), for a run that starts from it.
void take_point_words(const conversion_state& s, point_texts& texts, point_words& words);
// The texts of the run's last point, which s now holds, back into texts
// for the records after the run.
void give_point_words(const conversion_state& s, const point_words& words, point_texts& texts);

// A coordinate from its thousandths and sign (thousandths_text), or from
// its float.
[[gnu::always_inline]] inline void set_coordinate_word(coordinate_word& c, std::uint32_t thousandths, bool negative) {
  const short_coordinate_text t = thousandths_text(thousandths, negative);
  c.word = t.word;
  c.length = t.length;
}
void set_coordinate_word(coordinate_word& c, float v);

// A text of at most eight bytes as a word, its first character lowest.
constexpr std::uint64_t text_word(std::string_view text) {
  std::uint64_t word = 0;
  for (std::size_t k = 0; k < text.size(); ++k) word |= std::uint64_t{static_cast<unsigned char>(text[k])} << (8 * k);
  return word;
}

// What follows the last coordinate's separator: the colour code, the
// trailer and the record end.
inline constexpr std::string_view separator_text{&field_separator, 1};
inline constexpr auto record_tail_odd = join_text<colour_odd_line_text, separator_text, line_record_trailer, record_end>();
inline constexpr auto record_tail_even = join_text<colour_even_line_text, separator_text, line_record_trailer, record_end>();
static_assert(line_keyword.size() <= 8 && record_tail_odd.view().size() <= 8 && record_tail_even.view().size() <= 8);

// The longest LINE record, and the room put_line_record writes into.
inline constexpr std::size_t line_record_max = line_keyword.size() + 6 * (coordinate_text_max + 1) + 8;
inline constexpr std::size_t line_record_room = line_record_max + 32;

// Writes c and a field separator at p and at q, which may be one place;
// returns the length.
[[gnu::always_inline]] inline std::size_t put_coordinate_word(char* p, char* q, const coordinate_word& c) {
  if (c.length <= 8) [[likely]] {
    store_lowest_byte_first(p, c.word);
    store_lowest_byte_first(q, c.word);
  } else {
    std::memcpy(p, c.text, c.length);
    std::memcpy(q, c.text, c.length);
  }
  p[c.length] = field_separator;
  q[c.length] = field_separator;
  return c.length + 1;
}

// words.from becomes the texts of words.x, y, z: the point a record
// starts from when no record ends at it.
void set_from_point(point_words& words);

// The LINE record from the point of words.from to words.x, y, z in the
// colour of an odd or an even NC line, at p, which has line_record_room
// bytes; returns its end. words.from becomes the texts of this point.
[[gnu::always_inline]] inline char* put_line_record(char* p, point_words& words, bool odd) {
  // The keyword and the tails behind the last separator, each one word.
  constexpr std::uint64_t keyword = text_word(line_keyword);
  constexpr std::uint64_t tail_odd = text_word(record_tail_odd.view()), tail_even = text_word(record_tail_even.view());
  store_lowest_byte_first(p, keyword);
  p += line_keyword.size();
  // The point it starts from, in one copy of a fixed size where it fits.
  std::memcpy(p, words.from, 32);
  if (words.from_length > 32) [[unlikely]] std::memcpy(p + 32, words.from + 32, words.from_length - 32);
  p += words.from_length;
  std::size_t n = put_coordinate_word(p, words.from, words.x);
  n += put_coordinate_word(p + n, words.from + n, words.y);
  n += put_coordinate_word(p + n, words.from + n, words.z);
  words.from_length = n;
  p += n;
  store_lowest_byte_first(p, odd ? tail_odd : tail_even);
  return p + (odd ? record_tail_odd.view().size() : record_tail_even.view().size());
}
