// A picture of indexed pixels as a PNG file, its pixel data deflated by
// zlib, and as the base64 text of a data: URI.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct rgb {
  std::uint8_t r, g, b;
};

// `pixels` holds width * height indices, row by row from the top; index 0
// is transparent, index k is palette[k - 1].
std::string png_of(std::size_t width, std::size_t height, const std::vector<std::uint8_t>& pixels,
                   const std::vector<rgb>& palette);

// "#rrggbb".
rgb colour_of(std::string_view hex);

std::string base64_of(std::string_view bytes);
