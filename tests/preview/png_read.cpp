// An indexed PNG: signature, chunks with their CRCs, rows of filter 0.
#include "png_read.h"

#include <zlib.h>

#include <cstdio>

namespace {

// Turns base64 text into bytes and an indexed PNG into palette indices, and reports the first
// check that fails as an assertion failure. read_png walks the chunks in one pass: it fills the
// size, palette and alpha as they come and gathers the IDAT bytes, which it inflates only after
// IEND because one zlib stream may be split over several chunks. Palette and alpha entries are
// appended, so a caller passes a fresh image. Counting ink and naming colours then work from the
// indices alone.
std::uint32_t u32(std::string_view t, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(t[at + k]);
  return v;
}

}  // namespace

// A pixel whose index lies past the end of alpha counts as ink, since tRNS may be shorter than the
// palette and leaves the rest opaque.
std::size_t indexed_image::inked_count() const {
  std::size_t n = 0;
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) n += inked(x, y);
  }
  return n;
}

std::string indexed_image::colour(std::size_t x, std::size_t y) const {
  const std::uint8_t i = at(x, y);
  if (i >= palette.size()) return "?";
  // Room for '#', two hex digits for each of three bytes, and the closing null.
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", palette[i][0], palette[i][1], palette[i][2]);
  return text;
}

bool from_base64(std::string_view text, std::string& bytes) {
  bytes.clear();
  std::uint32_t v = 0;
  int bits = 0;
  for (const char c : text) {
    int d;
    if (c >= 'A' && c <= 'Z') d = c - 'A';
    else if (c >= 'a' && c <= 'z') d = c - 'a' + 26;
    else if (c >= '0' && c <= '9') d = c - '0' + 52;
    else if (c == '+') d = 62;
    else if (c == '/') d = 63;
    else if (c == '=') break;
    else return false;
    // Six bits come in and a byte leaves once eight are there: "TWFu" writes 77 at 12 bits and
    // keeps 4, then 97 and 110. Bits already written stay in v above the rest, which is why the
    // mask is needed.
    v = v << 6 | static_cast<std::uint32_t>(d);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>((v >> bits) & 0xFF));
    }
  }
  return true;
}

testing::AssertionResult read_png(std::string_view file, indexed_image& image) {
  if (file.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) return testing::AssertionFailure() << "no PNG signature";
  std::size_t at = 8;
  std::string idat;
  bool ended = false;
  int bit_depth = 0, colour_type = 0, filter = 0, interlace = 0;
  while (!ended) {
    // The smallest chunk is twelve bytes: length, type and CRC of four each, with no data.
    if (at + 12 > file.size()) return testing::AssertionFailure() << "a chunk cut off at " << at;
    const std::uint32_t length = u32(file, at);
    if (at + 12 + length > file.size()) return testing::AssertionFailure() << "a chunk cut off at " << at;
    const std::string_view type = file.substr(at + 4, 4), data = file.substr(at + 8, length);
    // The CRC covers the type and the data but not the length field, hence the start at + 4 and
    // the length + 4 bytes.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(file.data() + at + 4), static_cast<uInt>(length + 4)));
    if (crc != u32(file, at + 8 + length)) return testing::AssertionFailure() << "bad CRC of " << type;
    if (type == "IHDR") {
      image.width = u32(data, 0);
      image.height = u32(data, 4);
      bit_depth = static_cast<unsigned char>(data[8]);
      colour_type = static_cast<unsigned char>(data[9]);
      filter = static_cast<unsigned char>(data[11]);
      interlace = static_cast<unsigned char>(data[12]);
    } else if (type == "PLTE") {
      for (std::size_t k = 0; k + 3 <= data.size(); k += 3) {
        image.palette.push_back({static_cast<std::uint8_t>(data[k]), static_cast<std::uint8_t>(data[k + 1]),
                                 static_cast<std::uint8_t>(data[k + 2])});
      }
    } else if (type == "tRNS") {
      for (const char c : data) image.alpha.push_back(static_cast<std::uint8_t>(c));
    } else if (type == "IDAT") {
      idat.append(data);
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  if (bit_depth != 8 || colour_type != 3 || filter != 0 || interlace != 0) {
    return testing::AssertionFailure() << "not an 8-bit indexed image without interlace";
  }
  // Each row has a filter byte before its indices, so a 3 by 2 image inflates to 8 bytes.
  std::vector<Bytef> rows((image.width + 1) * image.height);
  // Goes in as the room and comes back as the bytes written, so a stream that ends early shows as
  // a different size.
  uLongf size = static_cast<uLongf>(rows.size());
  if (uncompress(rows.data(), &size, reinterpret_cast<const Bytef*>(idat.data()), static_cast<uLong>(idat.size())) !=
          Z_OK ||
      size != rows.size()) {
    return testing::AssertionFailure() << "the pixel data does not inflate to its rows";
  }
  image.pixels.resize(image.width * image.height);
  for (std::size_t y = 0; y < image.height; ++y) {
    if (rows[y * (image.width + 1)] != 0) return testing::AssertionFailure() << "row " << y << " filtered";
    for (std::size_t x = 0; x < image.width; ++x) {
      const std::uint8_t i = rows[y * (image.width + 1) + 1 + x];
      if (i >= image.palette.size()) return testing::AssertionFailure() << "an index beyond the palette";
      image.pixels[y * image.width + x] = i;
    }
  }
  return testing::AssertionSuccess();
}
