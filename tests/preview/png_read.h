// Reads back an indexed PNG of cdl2svg's pictures, apart from the writer:
// the chunks and their CRCs checked, the rows inflated with zlib.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct indexed_image {
  std::size_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;         // palette indices, row by row
  std::vector<std::array<std::uint8_t, 3>> palette;
  std::vector<std::uint8_t> alpha;          // of the first palette entries
  std::uint8_t at(std::size_t x, std::size_t y) const { return pixels[y * width + x]; }
  // The pixel is not transparent.
  bool inked(std::size_t x, std::size_t y) const {
    const std::uint8_t i = at(x, y);
    return i >= alpha.size() || alpha[i] != 0;
  }
  std::size_t inked_count() const;
  std::string colour(std::size_t x, std::size_t y) const;  // "#rrggbb"
};

// Base64 text to its bytes; false for any other character.
bool from_base64(std::string_view text, std::string& bytes);
testing::AssertionResult read_png(std::string_view file, indexed_image& image);
