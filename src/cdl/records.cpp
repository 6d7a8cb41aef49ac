// CDL drawing records: the VIEW header, LINE records and the rule for when
// a line is drawn.
#include "cdl/records.h"

#include <bit>
#include <cstring>
#include <string_view>

namespace {

constexpr auto view_line = join_text<view_record, record_end>();
constexpr std::size_t short_copy = 16;  // most coordinate texts are no longer

char* put(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

// The text of v, from the cache when it holds v's bits; else made into
// the record and the cache at once. The copy is of a fixed size where it
// can be, which is one move instead of a call; the record has room for
// the bytes it writes beyond the text.
char* put_cached_coordinate(char* p, float v, coordinate_text& c) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  if (bits != c.bits) {
    c.bits = bits;
    c.length = format_coordinate(v, p, c.text);
    return p + c.length;
  }
  std::memcpy(p, c.text, short_copy);
  if (c.length > short_copy) std::memcpy(p + short_copy, c.text + short_copy, c.length - short_copy);
  return p + c.length;
}

// The separator behind the last coordinate, then the colour code, the
// trailer and the record end.
char* put_tail(char* p, int colour) {
  *p++ = field_separator;
  return put(p, colour == colour_odd_line ? record_tail_odd.view() : record_tail_even.view());
}

}  // namespace

void write_view_record(drawing_file& gg) { gg.put(view_line.view()); }

void write_segment_for_line(drawing_file& gg, const conversion_state& s, point_texts& texts) {
  if (s.pfil == 0 || s.delychk == 0) return;
  // Room for the record and for the fixed-size copies behind its last text.
  char* p = put(gg.reserve(line_record_max + short_copy), line_keyword);
  p = put_cached_coordinate(p, s.xold, texts.x);
  *p++ = field_separator;
  p = put_cached_coordinate(p, s.yold, texts.y);
  *p++ = field_separator;
  p = put_cached_coordinate(p, s.zold, texts.z);
  *p++ = field_separator;
  p = put_cached_coordinate(p, s.xx, texts.x);
  *p++ = field_separator;
  p = put_cached_coordinate(p, s.yy, texts.y);
  *p++ = field_separator;
  p = put_cached_coordinate(p, s.zz, texts.z);
  gg.commit(put_tail(p, s.colochk > 0 ? colour_odd_line : colour_even_line));
}

namespace {

void take_word(float v, coordinate_text& cached, coordinate_word& c) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  if (bits != cached.bits) {
    cached.bits = bits;
    cached.length = format_coordinate(v, cached.text);
  }
  c.length = cached.length;
  c.word = load_lowest_byte_first(cached.text);
  if (c.length > 8) std::memcpy(c.text, cached.text, c.length);
}

void give_word(float v, const coordinate_word& c, coordinate_text& cached) {
  cached.bits = std::bit_cast<std::uint32_t>(v);
  cached.length = c.length;
  if (c.length <= 8) {
    store_lowest_byte_first(cached.text, c.word);
  } else {
    std::memcpy(cached.text, c.text, c.length);
  }
}

}  // namespace

void take_point_words(const conversion_state& s, point_texts& texts, point_words& words) {
  take_word(s.xx, texts.x, words.x);
  take_word(s.yy, texts.y, words.y);
  take_word(s.zz, texts.z, words.z);
  set_from_point(words);
}

void set_from_point(point_words& words) {
  char* const from = words.from;
  std::size_t n = 0;
  for (const coordinate_word* c : {&words.x, &words.y, &words.z})
    n += put_coordinate_text(from + n, from + n, c->word, c->length, c->text);
  words.from_length = n;
}

void give_point_words(const conversion_state& s, const point_words& words, point_texts& texts) {
  give_word(s.xx, words.x, texts.x);
  give_word(s.yy, words.y, texts.y);
  give_word(s.zz, words.z, texts.z);
}

void set_coordinate_word(coordinate_word& c, float v) {
  c.length = format_coordinate(v, c.text);
  c.word = load_lowest_byte_first(c.text);
}
