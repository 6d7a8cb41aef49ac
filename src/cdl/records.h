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

// A coordinate from its float.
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

// The longest LINE record, and the room a run of records asks for each.
inline constexpr std::size_t line_record_max = line_keyword.size() + 6 * (coordinate_text_max + 1) + 8;
inline constexpr std::size_t line_record_room = line_record_max + 32;

// Writes a coordinate's text (in `word` when its length is at most 8,
// else at long_text) and a field separator at p and at q, which may be
// one place; returns the length written at each.
[[gnu::always_inline]] inline std::size_t put_coordinate_text(char* p, char* q, std::uint64_t word, std::size_t length,
                                                              const char* long_text) {
  if (length <= 8) [[likely]] {
    store_lowest_byte_first(p, word);
    store_lowest_byte_first(q, word);
  } else {
    std::memcpy(p, long_text, length);
    std::memcpy(q, long_text, length);
  }
  p[length] = field_separator;
  q[length] = field_separator;
  return length + 1;
}

// words.from becomes the texts of words.x, y, z: the point a record
// starts from when no record ends at it.
void set_from_point(point_words& words);

// A run of LINE records written one after another, each from the point
// the one before it ended at. The words and lengths of the point's texts,
// the place in the drawing's buffer and the colour are the run's own
// while it lasts, so that they stay in registers where its user is
// inlined; words keeps the point's longer texts and takes the rest back
// at finish(). A record starts from the point the record before it ended
// at, whose texts that record holds already: they are copied from there
// (from_), not written a second time elsewhere. Before the records leave
// the room (at a new room and at finish) the texts go into words.from.
class line_record_run {
 public:
  line_record_run(point_words& words, drawing_file& gg, bool odd)
      : words_(words), gg_(gg), from_(words.from), from_length_(words.from_length), odd_(odd) {
    word_[0] = words.x.word, word_[1] = words.y.word, word_[2] = words.z.word;
    length_[0] = words.x.length, length_[1] = words.y.length, length_[2] = words.z.length;
    take_room();
  }
  line_record_run(const line_record_run&) = delete;
  line_record_run& operator=(const line_record_run&) = delete;

  // The point's coordinate of axis 0 to 2 (x to z): a text of at most
  // eight bytes as a word, its first character lowest; or a float.
  template <int axis>
  [[gnu::always_inline]] void set(std::uint64_t word, std::size_t length) {
    word_[axis] = word;
    length_[axis] = length;
  }
  template <int axis>
  void set(float v) {
    coordinate_word& c = axis == 0 ? words_.x : axis == 1 ? words_.y : words_.z;
    set_coordinate_word(c, v);
    word_[axis] = c.word;
    length_[axis] = c.length;
  }

  // The record from the point a record starts from to the point, in the
  // colour of the NC line; the next line's colour is the other one.
  [[gnu::always_inline]] void put() {
    constexpr std::uint64_t keyword = text_word(line_keyword);
    constexpr std::uint64_t tail_odd = text_word(record_tail_odd.view()), tail_even = text_word(record_tail_even.view());
    if (static_cast<std::size_t>(room_end_ - out_) < line_record_room) [[unlikely]] {
      keep_from();
      gg_.commit(out_);
      take_room();
    }
    char* p = out_;
    store_lowest_byte_first(p, keyword);
    p += line_keyword.size();
    // The point it starts from, in one copy of a fixed size where it fits.
    // The 32 bytes from from_ may reach into this record's place when the
    // texts are short: all are read before any is written (as memmove,
    // which the compiler would call instead of moving 32 bytes itself).
    char start[32];
    std::memcpy(start, from_, 32);
    std::memcpy(p, start, 32);
    if (from_length_ > 32) [[unlikely]] std::memcpy(p + 32, from_ + 32, from_length_ - 32);
    p += from_length_;
    std::size_t n = put_coordinate_text(p, p, word_[0], length_[0], words_.x.text);
    n += put_coordinate_text(p + n, p + n, word_[1], length_[1], words_.y.text);
    n += put_coordinate_text(p + n, p + n, word_[2], length_[2], words_.z.text);
    from_ = p;
    from_length_ = n;
    p += n;
    store_lowest_byte_first(p, odd_ ? tail_odd : tail_even);
    out_ = p + (odd_ ? record_tail_odd.view().size() : record_tail_even.view().size());
    odd_ = !odd_;
  }
  // An NC line that draws nothing: only the colour changes.
  void skip() { odd_ = !odd_; }

  // Hands the records to the drawing and the point's texts back to words;
  // returns the colour of the next line: odd or not.
  bool finish() {
    keep_from();
    gg_.commit(out_);
    words_.x.word = word_[0], words_.y.word = word_[1], words_.z.word = word_[2];
    words_.x.length = length_[0], words_.y.length = length_[1], words_.z.length = length_[2];
    words_.from_length = from_length_;
    return odd_;
  }

 private:
  // The texts of the point the next record starts from into words.from,
  // while the record that holds them is still in the room.
  void keep_from() {
    if (from_ != words_.from) std::memcpy(words_.from, from_, from_length_);
    from_ = words_.from;
  }
  void take_room() {
    out_ = gg_.reserve(line_record_room);
    room_end_ = gg_.room_end();
  }
  point_words& words_;
  drawing_file& gg_;
  std::uint64_t word_[3];
  std::size_t length_[3];
  const char* from_;  // the texts of the point the next record starts from
  std::size_t from_length_;
  char* out_ = nullptr;
  char* room_end_ = nullptr;
  bool odd_;
};
