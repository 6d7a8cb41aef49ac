// A view drawn as what a plotter leaves on paper: one byte for each pixel
// of the view's frame, inked where a segment of the drawing passes through
// the pixel. Used where the view's segments cannot all be vectors within
// the picture's budget; the picture then shows every segment, and no line
// that the drawing does not have. Threads ink one raster at once: a pixel
// keeps the lowest style that passed through it, whatever the order, so
// the raster is the same on any number of threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class view_raster {
 public:
  // A point of the frame, in pixels from its top left corner.
  struct point {
    double x, y;
  };
  // The frame's pixels, `width` by `height`, a whole pixel for a part of one.
  // `reach`, when given, is a convex outline (the view of the drawing's
  // box, say) outside which no segment ever comes: pixels beyond it are
  // never waited for.
  view_raster(std::size_t width, std::size_t height, const std::vector<point>& reach = {});

  std::size_t width() const { return width_; }
  std::size_t height() const { return height_; }

  // Every pixel that the segment from (x1, y1) to (x2, y2), in pixels from
  // the frame's top left corner, passes through, for `style` (0 is the
  // lowest, the one that stays on top). Points outside the frame are
  // brought to its edge.
  void segment(double x1, double y1, double x2, double y2, int style);

  // 0 for a pixel left blank, else 1 + the lowest style inked there.
  std::uint8_t at(std::size_t x, std::size_t y) const {
    return pixels_[y * width_ + x].load(std::memory_order_relaxed);
  }
  // Pixels inked, for the tests.
  std::size_t inked() const;

 private:
  // A dense drawing crosses every part of a view many times over: a tile
  // of pixels that no segment of a style can change any more is crossed
  // without a look inside it.
  static constexpr std::size_t tile = 16;
  static constexpr std::uint8_t blank = 0xFF;  // a blank pixel, in a tile's highest value

  bool ink(std::size_t x, std::size_t y, std::uint8_t value) {
    std::atomic<std::uint8_t>& p = pixels_[y * width_ + x];
    std::uint8_t old = p.load(std::memory_order_relaxed);
    if (old != 0 && old <= value) return false;
    while ((old == 0 || old > value) && !p.compare_exchange_weak(old, value, std::memory_order_relaxed)) {
    }
    return true;
  }
  // Whether the walk over the tiles from (tx1, ty1) to (tx2, ty2) may
  // meet a tile that `value` can change between the two: false only when
  // none along the segment, give or take a tile, is open to it.
  bool between_may_change(double x1, double y1, double x2, double y2, std::size_t tx1, std::size_t ty1, std::size_t tx2,
                  std::size_t ty2, std::uint8_t value) const;
  // A tile's highest value lowered from `from` to `to`: it is closed to
  // the values from `to` up to `from`.
  void close_tile(std::size_t tx, std::size_t ty, std::uint8_t from, std::uint8_t to);
  // The closed core of a value grown as far as its tiles let it.
  void grow_core(std::uint8_t value);
  // The part of the segment inside one tile, its ends brought inside it.
  void walk_tile(double x1, double y1, double x2, double y2, std::size_t tx, std::size_t ty, std::uint8_t value);
  // The highest value of a tile's pixels looked at again after a change.
  void settle_tile(std::size_t tx, std::size_t ty);

  std::size_t width_, height_, tiles_across_, tiles_down_;
  double edge_x_, edge_y_;  // the last coordinates inside the frame
  std::unique_ptr<std::atomic<std::uint8_t>[]> pixels_;
  std::vector<bool> beyond_;  // the pixels outside the outline
  // Each tile's highest pixel value (blank counts highest), never below
  // the true one: pixels only ever go lower.
  std::unique_ptr<std::atomic<std::uint8_t>[]> highest_;
  // The same told as bits, for the values below masked_values: for each
  // value, a row of bits for each row of tiles and a column of bits for
  // each column of tiles, set where the tile is open to the value (its
  // highest is higher). A long segment over tiles that are all closed is
  // passed over by a look at the rows (or columns) it crosses, not tile by
  // tile. Bits are only ever cleared, after the tile's highest went down.
  static constexpr std::uint8_t masked_values = 32;
  std::size_t row_words_, column_words_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> open_rows_, open_columns_;
  // The highest value of each row of pixels of each tile, at
  // [y * tiles_across_ + tx], and of each column, at [x * tiles_down_ +
  // ty], as highest_ is of the tile: a segment that crosses a tile only
  // in rows (or columns) that its value cannot change, as it does where
  // only a sliver of the tile at the edge of the outline is still blank,
  // is not walked pixel by pixel.
  std::unique_ptr<std::atomic<std::uint8_t>[]> row_highest_, column_highest_;
  // For each value below masked_values, a rectangle of tiles that are all
  // closed to it, grown from the frame's middle as tiles close: a segment
  // whose ends both lie in it walks only tiles within it, which it cannot
  // change. Its first and last tiles across and down, 16 bits each, the
  // first across lowest; empty while the last across is below the first.
  std::unique_ptr<std::atomic<std::uint64_t>[]> closed_core_;
};
