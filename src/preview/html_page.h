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

// What cdl2html writes begins with its doctype and this head, which names
// the program; its blocks follow, then the drawing's figures as one reading
// found them, then the viewer's script.
inline constexpr std::string_view page_head_start =
    "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"windows-1252\">\n"
    "<meta name=\"generator\" content=\"cdl2html\">\n";

// Writes the page's head, with the drawing's file name for its title, and
// its controls.
void put_page_start(std::string_view drawing_name, drawing_file& out);
// Writes the drawing's figures, the viewer's script and the page's end.
void put_page_end(std::string_view drawing_name, const drawing_extents& extents, const depth_bands& bands,
                  drawing_file& out);

// One chunk's records turned into blocks of the page, on the chunk's own
// thread; `text()` is what the page gets for them, in file order.
class page_chunk : public chunk_sink {
 public:
  void take(const line_segment& s) override;
  void end_of_chunk() override;
  const std::string& text() const { return text_; }
  const drawing_extents& extents() const { return extents_; }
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
  drawing_extents extents_;  // of the chunk's records, for the figures at the page's end
};

// The page's one reading: each chunk's blocks written out as it is
// joined, and its extents joined to the drawing's.
class page_reading : public chunk_reading {
 public:
  explicit page_reading(drawing_file& out) : out_(out) {}
  std::unique_ptr<chunk_sink> new_chunk(std::uint64_t) override { return std::make_unique<page_chunk>(); }
  void join(chunk_sink& c) override {
    const auto& chunk = static_cast<page_chunk&>(c);
    out_.put(chunk.text());
    extents_.join(chunk.extents());
  }
  const drawing_extents& extents() const { return extents_; }

 private:
  drawing_file& out_;
  drawing_extents extents_;
};

// The script of the page, as the build embeds it from page_viewer.js.
extern const char* const page_viewer_script;
