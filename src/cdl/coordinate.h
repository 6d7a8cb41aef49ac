// Coordinate text: the exact three-decimal form of a stored float,
// rounded half to even.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Longest text: a sign, 39 integer digits (the largest float), ".", three decimals.
constexpr std::size_t coordinate_text_max = 1 + 39 + 1 + 3;

// Writes the coordinate text of v to out (at least coordinate_text_max bytes)
// and returns its length. The sign comes from the sign bit, so -0 gives
// "-0.000". Below 10^18 every digit is exact; from there on the integer part
// keeps 18 significant digits and is filled up with zeros. v is finite.
std::size_t format_coordinate(float v, char* out);

// The same text written at two places at once, each with room for
// coordinate_text_max bytes: a new coordinate goes into its record and
// into the record writer's cache without being read back, for a read of
// text just written in pieces waits for the pieces.
std::size_t format_coordinate(float v, char* out, char* copy);

// A coordinate text of at most eight bytes (every coordinate below 1000 in
// size), held in a word with its first character lowest.
struct short_coordinate_text {
  std::uint64_t word;
  std::size_t length;
};

namespace coordinate_tables {

// The texts of 0 to 999 as words, the first character lowest and the
// length in the top byte.
inline constexpr auto integers = [] {
  std::array<std::uint32_t, 1000> texts{};
  for (std::uint32_t n = 0; n < 1000; ++n) {
    const std::uint32_t length = n >= 100 ? 3 : n >= 10 ? 2 : 1;
    std::uint32_t word = length << 24;
    for (std::uint32_t k = 0, rest = n; k < length; ++k, rest /= 10)
      word |= ('0' + rest % 10) << (8 * (length - 1 - k));
    texts[n] = word;
  }
  return texts;
}();

// The texts ".000" to ".999" as words, the point lowest.
inline constexpr auto thousandths = [] {
  std::array<std::uint32_t, 1000> texts{};
  for (std::uint32_t t = 0; t < 1000; ++t)
    texts[t] = '.' | ('0' + t / 100) << 8 | ('0' + t / 10 % 10) << 16 | ('0' + t % 10) << 24;
  return texts;
}();

}  // namespace coordinate_tables

// The text of a coordinate whose integer part is below 1000: a sign,
// the integer part and the thousandths, from two tables of 4 KB.
[[gnu::always_inline]] inline short_coordinate_text short_text(std::uint32_t integer, std::uint32_t thousandths,
                                                               bool negative) {
  const std::uint32_t word = coordinate_tables::integers[integer];
  const std::uint32_t length = word >> 24;
  const std::uint64_t unsigned_text =
      (word & 0xFFFFFF) | std::uint64_t{coordinate_tables::thousandths[thousandths]} << (8 * length);
  // The sign moves the text up by a byte, chosen without a branch on it.
  const std::uint64_t signed_text = unsigned_text << 8 | '-';
  return {negative ? signed_text : unsigned_text, length + 4 + negative};
}

// The text format_coordinate writes for a float v whose size rounded to
// thousandths (half to even) is `thousandths`, below 10^6, and whose sign
// bit is `negative`.
[[gnu::always_inline]] inline short_coordinate_text thousandths_text(std::uint32_t thousandths, bool negative) {
  const std::uint32_t integer = thousandths / 1000;
  return short_text(integer, thousandths - 1000 * integer, negative);
}
