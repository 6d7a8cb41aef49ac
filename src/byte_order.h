// Eight bytes as a word with the first of them lowest, whatever the
// machine's byte order: how the number reading, the usual-line scan, the
// coordinate text and the record writer see and store their bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// The word from the eight bytes at p, the first byte lowest.
[[gnu::always_inline]] inline std::uint64_t load_lowest_byte_first(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The eight bytes of word stored at out, its lowest byte first.
[[gnu::always_inline]] inline void store_lowest_byte_first(char* out, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(out, &word, 8);
}
