// The chunks of a PNG file: the signature, the header, the palette and its
// one transparent entry, the deflated rows and the end.
#include "preview/png_image.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace {

// Most significant byte first, the order PNG asks for in its lengths, sizes and checksums: 258
// goes out as 0, 0, 1, 2.
void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The checksum covers the type and the data but not the length, so `start` is taken after the
// length is written. The type's closing NUL is left out.
void put_chunk(std::string& out, const char (&type)[5], std::string_view data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.append(type, 4);
  out.append(data);
  const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
  put_u32(out, static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

// Either case is taken; a character that is no hex digit counts as 0 rather than failing.
unsigned hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return 0;
}

}  // namespace

rgb colour_of(std::string_view hex) {
  // Text of another length or without the "#" gives black, which also keeps the indexing below
  // within the text.
  if (hex.size() != 7 || hex[0] != '#') return {0, 0, 0};
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(hex_digit(hex[at]) * 16 + hex_digit(hex[at + 1])); };
  return {byte(1), byte(3), byte(5)};
}

// `pixels` must hold at least width * height entries, and a one-byte index reaches no further than
// palette[254], as index 0 is taken.
std::string png_of(std::size_t width, std::size_t height, const std::vector<std::uint8_t>& pixels,
                   const std::vector<rgb>& palette) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put_u32(header, static_cast<std::uint32_t>(width));
  put_u32(header, static_cast<std::uint32_t>(height));
  // The explicit length keeps the zero bytes, at which a plain C string would end.
  header += std::string("\x08\x03\x00\x00\x00", 5);  // 8 bits, indexed, deflate, no filter, no interlace
  put_chunk(out, "IHDR", header);
  std::string colours(3, '\0');  // index 0: transparent
  for (const rgb& c : palette) {
    colours.push_back(static_cast<char>(c.r));
    colours.push_back(static_cast<char>(c.g));
    colours.push_back(static_cast<char>(c.b));
  }
  put_chunk(out, "PLTE", colours);
  // One alpha value, 0, for index 0; PNG takes the entries after it as opaque. This chunk must
  // stand between PLTE and IDAT.
  put_chunk(out, "tRNS", std::string_view("\0", 1));

  // Each row after its filter byte, 0: the indices as they are.
  std::vector<Bytef> rows((width + 1) * height);
  for (std::size_t y = 0; y < height; ++y) {
    rows[y * (width + 1)] = 0;
    // With a width of 3, row 1 takes pixels 3 to 5 and puts them at 5 to 7, after its filter byte
    // at 4.
    std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y * width), width, rows.begin() + static_cast<std::ptrdiff_t>(y * (width + 1) + 1));
  }
  // The bound is the worst case, so the output always has room; compress2 then sets `size` to the
  // length used.
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string deflated(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, rows.data(), static_cast<uLong>(rows.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    throw std::bad_alloc();  // zlib fails only for want of memory here
  }
  deflated.resize(size);
  put_chunk(out, "IDAT", deflated);
  put_chunk(out, "IEND", {});
  return out;
}

std::string base64_of(std::string_view bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t k = 0;
  const auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
  for (; k + 3 <= bytes.size(); k += 3) {
    const std::uint32_t v = at(k) << 16 | at(k + 1) << 8 | at(k + 2);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(digits[(v >> shift) & 63]);
  }
  // One byte left over fills two digits, its last four bits zero: "A" becomes "QQ==".
  if (k + 1 == bytes.size()) {
    const std::uint32_t v = at(k) << 16;
    out += {digits[(v >> 18) & 63], digits[(v >> 12) & 63], '=', '='};
  } else if (k + 2 == bytes.size()) {
    const std::uint32_t v = at(k) << 16 | at(k + 1) << 8;
    out += {digits[(v >> 18) & 63], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '='};
  }
  return out;
}
