// The 3D page of a drawing: one HTML file that holds the whole tool path
// and the script that draws it with WebGL2, so that it opens from disk
// with no server, no network and no file beside it.
//
// The records are written as they are read, chunk by chunk, so that the
// memory is bounded whatever the drawing's size. Each chunk's records
// become vertices of line strips: a record that starts where the one
// before ended adds its end alone; any other adds its start as a jump (no
// line to it) and its end. The vertices go in blocks of at most
// most_block_vertices, each with a local origin of its own (its lowest
// corner, as doubles) and one step: a thousandth of a unit, doubled until
// 16 bits reach across the block; a block ends early where a record lies
// at another scale. So a part far from the origin, or a small part of a
// drawing with huge extents, keeps its detail. Each block
// is stored as X, Y, Z and an attribute word (bit 0: a jump; bit 1: colour
// code 5), each as differences from the vertex before modulo 2^16, in
// planes of low and high bytes. Where a step is several thousandths (up to
// most_fine), three planes more hold the thousandths below each
// coordinate's step, so that the page still knows every coordinate to the
// thousandth its record gives; the GPU draws from the 16-bit steps alone.
// Each block is deflated with zlib and written, byte for byte, as the text
// of an element of its own (the page is read as windows-1252, one
// character a byte, with the few bytes the parser would change escaped);
// the page unpacks it with the browser's DecompressionStream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cdl/drawing_file.h"
#include "preview/depth_bands.h"
#include "preview/drawing_chunks.h"
#include "preview/sheet.h"

inline constexpr std::size_t most_block_vertices = 65536;

// A block's bytes before deflating: a header of little-endian fields, then
// the eight planes, then the planes of thousandths below the steps.
//   u32 magic "CDLB", u32 vertices, u32 records (vertices that end a record),
//   u32 thousandths a step where the block holds the thousandths below its
//   steps (2 to most_fine), else 0; f64 origin x, y, z, f64 step
inline constexpr std::size_t block_header_bytes = 48;
inline constexpr std::uint32_t block_magic = 0x424C4443;  // "CDLB"
inline constexpr std::uint32_t most_fine = 256;

// The byte that escapes, in a block's text, the bytes the page's parser
// would change: it and the byte plus 64 stand for the byte.
inline constexpr char page_text_escape = '=';
std::string page_text_of(std::string_view bytes);

// What the page says of the drawing before its blocks.
struct page_header {
  std::string_view drawing_name;  // its file name, for the title
  const drawing_extents& extents;
  const depth_bands& bands;
};

// Writes the page's head, its controls and the drawing's figures.
void put_page_start(const page_header& h, drawing_file& out);
// Writes the viewer's script and the page's end.
void put_page_end(drawing_file& out);

// One chunk's records turned into blocks of the page, on the chunk's own
// thread; `text()` is what the page gets for them, in file order.
class page_chunk : public chunk_sink {
 public:
  void take(const line_segment& s) override;
  void end_of_chunk() override;
  const std::string& text() const { return text_; }
  // The block's bytes before deflating, for the tests.
  static std::string block_bytes(const std::vector<float>& xyz, const std::vector<std::uint16_t>& attributes);

 private:
  void end_block();
  void push(float x, float y, float z, std::uint16_t attribute);
  // The record would widen the block, or shrink to nothing in its step.
  bool apart(const line_segment& s) const;

  std::vector<float> xyz_;
  double low_[3] = {}, high_[3] = {};  // of the block's vertices
  std::vector<std::uint16_t> attributes_;
  bool has_previous_ = false;
  float px_ = 0, py_ = 0, pz_ = 0;
  std::string text_;
};

// The page's reading: each chunk's blocks written out as it is joined.
class page_reading : public chunk_reading {
 public:
  explicit page_reading(drawing_file& out) : out_(out) {}
  std::unique_ptr<chunk_sink> new_chunk(std::uint64_t) override { return std::make_unique<page_chunk>(); }
  void join(chunk_sink& c) override { out_.put(static_cast<page_chunk&>(c).text()); }

 private:
  drawing_file& out_;
};

// The script of the page, as the build embeds it from page_viewer.js.
extern const char* const page_viewer_script;
