// The pixels a segment passes through: the tiles it crosses, walked one
// tile edge at a time, and in each tile that it may still change, its
// pixels, one pixel edge at a time.
#include "preview/view_raster.h"

#include "preview/cell_walk.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A rectangle of tiles as one word: the first and last tiles across and
// down, 16 bits each (frames are far fewer tiles wide and high).
struct tile_box {
  std::size_t x0, y0, x1, y1;
  bool holds(std::size_t x, std::size_t y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};
constexpr std::uint64_t empty_core = 1;  // first across 1, last across 0
tile_box box_of(std::uint64_t w) {
  const auto field = [w](int at) { return static_cast<std::size_t>((w >> at) & 0xFFFF); };
  return {field(0), field(16), field(32), field(48)};
}
std::uint64_t word_of(const tile_box& b) {
  return std::uint64_t{b.x0} | std::uint64_t{b.y0} << 16 | std::uint64_t{b.x1} << 32 | std::uint64_t{b.y1} << 48;
}
std::size_t area_of(const tile_box& b) { return b.x1 < b.x0 ? 0 : (b.x1 - b.x0 + 1) * (b.y1 - b.y0 + 1); }


}  // namespace

namespace {

// The convex hull of the points, counter-clockwise on the picture's axes.
std::vector<view_raster::point> hull_of(std::vector<view_raster::point> p) {
  std::sort(p.begin(), p.end(), [](const auto& a, const auto& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  if (p.size() < 3) return p;
  const auto turn = [](const view_raster::point& o, const view_raster::point& a, const view_raster::point& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  std::vector<view_raster::point> h(2 * p.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (std::size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && turn(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h[k++] = p[i - 1];
  }
  h.resize(k - 1);
  return h;
}

// A pixel lies beyond the outline when no part of it comes within this
// many pixels of it: room for the rounding of the points.
constexpr double reach_margin = 1.0 / 64;

}  // namespace

view_raster::view_raster(std::size_t width, std::size_t height, const std::vector<point>& reach)
    : width_(std::max<std::size_t>(width, 1)),
      height_(std::max<std::size_t>(height, 1)),
      tiles_across_((width_ + tile - 1) / tile),
      tiles_down_((height_ + tile - 1) / tile),
      edge_x_(std::nextafter(static_cast<double>(width_), 0.0)),
      edge_y_(std::nextafter(static_cast<double>(height_), 0.0)),
      pixels_(new std::atomic<std::uint8_t>[width_ * height_]),
      highest_(new std::atomic<std::uint8_t>[tiles_across_ * tiles_down_]),
      row_words_((tiles_across_ + 63) / 64),
      column_words_((tiles_down_ + 63) / 64),
      open_rows_(new std::atomic<std::uint64_t>[masked_values * tiles_down_ * row_words_]),
      open_columns_(new std::atomic<std::uint64_t>[masked_values * tiles_across_ * column_words_]),
      row_highest_(new std::atomic<std::uint8_t>[height_ * tiles_across_]),
      column_highest_(new std::atomic<std::uint8_t>[width_ * tiles_down_]),
      closed_core_(new std::atomic<std::uint64_t>[masked_values]) {
  for (std::size_t v = 0; v < masked_values; ++v) closed_core_[v].store(empty_core, std::memory_order_relaxed);
  for (std::size_t k = 0; k < height_ * tiles_across_; ++k) row_highest_[k].store(blank, std::memory_order_relaxed);
  for (std::size_t k = 0; k < width_ * tiles_down_; ++k) column_highest_[k].store(blank, std::memory_order_relaxed);
  for (std::size_t k = 0; k < width_ * height_; ++k) pixels_[k].store(0, std::memory_order_relaxed);
  const std::vector<point> hull = hull_of(reach);
  if (hull.size() >= 3) {
    // A pixel's square and the convex outline stand apart when one of the
    // square's sides or of the outline's edges separates them.
    beyond_.assign(width_ * height_, false);
    double left = hull[0].x, right = hull[0].x, top = hull[0].y, bottom = hull[0].y;
    for (const point& p : hull) {
      left = std::min(left, p.x), right = std::max(right, p.x);
      top = std::min(top, p.y), bottom = std::max(bottom, p.y);
    }
    for (std::size_t y = 0; y < height_; ++y) {
      for (std::size_t x = 0; x < width_; ++x) {
        const auto fx = static_cast<double>(x), fy = static_cast<double>(y);
        if (fx + 1 < left - reach_margin || fx > right + reach_margin || fy + 1 < top - reach_margin ||
            fy > bottom + reach_margin) {
          beyond_[y * width_ + x] = true;
        }
      }
    }
    for (std::size_t k = 0; k < hull.size(); ++k) {
      const point a = hull[k], b = hull[(k + 1) % hull.size()];
      const double ex = b.x - a.x, ey = b.y - a.y, length = std::hypot(ex, ey);
      if (!(length > 0)) continue;
      // Half the square's extent across the edge.
      const double half = (std::abs(ex) + std::abs(ey)) / (2 * length);
      for (std::size_t y = 0; y < height_; ++y) {
        for (std::size_t x = 0; x < width_; ++x) {
          const double cx = static_cast<double>(x) + 0.5 - a.x, cy = static_cast<double>(y) + 0.5 - a.y;
          // Outside is to the right of a counter-clockwise edge.
          if ((ex * cy - ey * cx) / length < -(half + reach_margin)) beyond_[y * width_ + x] = true;
        }
      }
    }
  }
  for (std::size_t k = 0; k < tiles_across_ * tiles_down_; ++k) highest_[k].store(blank, std::memory_order_relaxed);
  // Every tile open to every value; then tiles wholly beyond the outline,
  // which wait for nothing, closed.
  for (std::size_t k = 0; k < masked_values * tiles_down_ * row_words_; ++k) {
    open_rows_[k].store(~std::uint64_t{0}, std::memory_order_relaxed);
  }
  for (std::size_t k = 0; k < masked_values * tiles_across_ * column_words_; ++k) {
    open_columns_[k].store(~std::uint64_t{0}, std::memory_order_relaxed);
  }
  if (!beyond_.empty()) {
    for (std::size_t ty = 0; ty < tiles_down_; ++ty) {
      for (std::size_t tx = 0; tx < tiles_across_; ++tx) settle_tile(tx, ty);
    }
  }
}

std::size_t view_raster::inked() const {
  std::size_t n = 0;
  for (std::size_t k = 0; k < width_ * height_; ++k) n += pixels_[k].load(std::memory_order_relaxed) != 0;
  return n;
}

namespace {

// A highest value lowered to `v` unless another thread lowered it further:
// values read while others ink are never lower than what stands there
// now, as pixels only ever go lower.
// Gives the value it was lowered from, or `v` when it was not lowered.
std::uint8_t lower_to(std::atomic<std::uint8_t>& h, std::uint8_t v) {
  std::uint8_t old = h.load(std::memory_order_relaxed);
  while (v < old) {
    if (h.compare_exchange_weak(old, v, std::memory_order_relaxed)) return old;
  }
  return v;
}

// Whether any of the bits `first` to `last` of a row of words is set,
// leaving out the bits `out1` and `out2`.
// One word to a row, in a frame up to 1024 pixels wide (or high), the
// common case.
template <bool one_word>
bool any_bit(const std::atomic<std::uint64_t>* words, std::ptrdiff_t first, std::ptrdiff_t last, std::ptrdiff_t out1,
             std::ptrdiff_t out2) {
  const auto f = static_cast<std::size_t>(first), l = static_cast<std::size_t>(last);
  if constexpr (one_word) {
    const auto bit = [](std::ptrdiff_t out) {
      return out >= 0 ? std::uint64_t{1} << static_cast<std::size_t>(out) : std::uint64_t{0};
    };
    const std::uint64_t m = (~std::uint64_t{0} << f) & (~std::uint64_t{0} >> (63 - l)) & ~(bit(out1) | bit(out2));
    return (words[0].load(std::memory_order_relaxed) & m) != 0;
  }
  const std::size_t w1 = f / 64, w2 = l / 64;
  const auto left_out = [&](std::size_t w) {
    std::uint64_t m = 0;
    for (const auto out : {static_cast<std::size_t>(out1), static_cast<std::size_t>(out2)}) {
      if (out / 64 == w) m |= std::uint64_t{1} << (out % 64);
    }
    return m;
  };
  for (std::size_t w = w1; w <= w2; ++w) {
    std::uint64_t m = ~left_out(w);
    if (w == w1) m &= ~std::uint64_t{0} << (f % 64);
    if (w == w2) m &= ~std::uint64_t{0} >> (63 - l % 64);
    if ((words[w].load(std::memory_order_relaxed) & m) != 0) return true;
  }
  return false;
}

// The walk over the tiles strays from the segment only by its rounding,
// far less than this part of a tile.
constexpr double walk_margin = 1.0 / 16;

// Whether a segment from (a1, b1) to (a2, b2), in tiles, crosses a tile
// open to it other than the tiles of its ends, looked at line by line
// along b: in each line of tiles, the tiles along a between where the
// segment enters and leaves it, with the margin on each side. `lines`
// holds a row of bits for each line; the ends are in the tiles (end_a1,
// end_b1) and (end_a2, end_b2).
template <bool one_word>
bool crosses_open(double a1, double b1, double a2, double b2, std::ptrdiff_t end_a1, std::ptrdiff_t end_b1,
                  std::ptrdiff_t end_a2, std::ptrdiff_t end_b2, const std::atomic<std::uint64_t>* lines,
                  std::size_t words) {
  if (end_b1 > end_b2 || (end_b1 == end_b2 && b1 > b2)) {
    std::swap(a1, a2), std::swap(b1, b2), std::swap(end_a1, end_a2), std::swap(end_b1, end_b2);
  }
  const std::ptrdiff_t low_a = std::min(end_a1, end_a2), high_a = std::max(end_a1, end_a2);
  if (end_b1 == end_b2 || b1 == b2) {
    return any_bit<one_word>(lines + static_cast<std::size_t>(end_b1) * words, low_a, high_a, end_a1, end_a2);
  }
  const double slope = (a2 - a1) / (b2 - b1);
  // Every a is 0 or more, and low_a too: truncation floors whatever the
  // clamp leaves.
  const auto first_of = [&](double a, double b) {
    return std::clamp(static_cast<std::ptrdiff_t>(std::min(a, b) - walk_margin), low_a, high_a);
  };
  const auto last_of = [&](double a, double b) {
    return std::clamp(static_cast<std::ptrdiff_t>(std::max(a, b) + walk_margin), low_a, high_a);
  };
  double enter = a1;  // where the segment enters the line of tiles
  for (std::ptrdiff_t line = end_b1; line <= end_b2; ++line) {
    const double leave = line == end_b2 ? a2 : a1 + (static_cast<double>(line + 1) - b1) * slope;
    const std::ptrdiff_t out1 = line == end_b1 ? end_a1 : -1, out2 = line == end_b2 ? end_a2 : -1;
    if (any_bit<one_word>(lines + static_cast<std::size_t>(line) * words, first_of(enter, leave),
                          last_of(enter, leave), out1, out2)) {
      return true;
    }
    enter = leave;
  }
  return false;
}

}  // namespace

void view_raster::settle_tile(std::size_t tx, std::size_t ty) {
  std::uint8_t highest = 0;
  const std::size_t x_end = std::min((tx + 1) * tile, width_), y_end = std::min((ty + 1) * tile, height_);
  std::uint8_t columns[tile] = {};
  for (std::size_t y = ty * tile; y < y_end; ++y) {
    std::uint8_t row = 0;
    for (std::size_t x = tx * tile; x < x_end; ++x) {
      std::uint8_t v = pixels_[y * width_ + x].load(std::memory_order_relaxed);
      if (v == 0 && !beyond_.empty() && beyond_[y * width_ + x]) continue;
      if (v == 0) v = blank;
      row = std::max(row, v);
      std::uint8_t& column = columns[x - tx * tile];
      column = std::max(column, v);
    }
    lower_to(row_highest_[y * tiles_across_ + tx], row);
    highest = std::max(highest, row);
  }
  for (std::size_t x = tx * tile; x < x_end; ++x) {
    lower_to(column_highest_[x * tiles_down_ + ty], columns[x - tx * tile]);
  }
  const std::uint8_t from = lower_to(highest_[ty * tiles_across_ + tx], highest);
  if (highest < from) close_tile(tx, ty, from, highest);
}

void view_raster::close_tile(std::size_t tx, std::size_t ty, std::uint8_t from, std::uint8_t to) {
  const std::uint64_t row_bit = std::uint64_t{1} << (tx % 64), column_bit = std::uint64_t{1} << (ty % 64);
  for (std::uint8_t v = to; v < std::min(from, masked_values); ++v) {
    open_rows_[(v * tiles_down_ + ty) * row_words_ + tx / 64].fetch_and(~row_bit, std::memory_order_relaxed);
    open_columns_[(v * tiles_across_ + tx) * column_words_ + ty / 64].fetch_and(~column_bit,
                                                                               std::memory_order_relaxed);
    grow_core(v);
  }
}

// From the core as it stands (or the middle tile, once it is closed), a
// row or column more on each side while every tile of it is closed.
// Tiles never open again, so a core found closed stays closed; of two
// threads, the larger core stays.
void view_raster::grow_core(std::uint8_t value) {
  const std::atomic<std::uint64_t>* rows = &open_rows_[value * tiles_down_ * row_words_];
  const std::atomic<std::uint64_t>* columns = &open_columns_[value * tiles_across_ * column_words_];
  const auto closed = [](const std::atomic<std::uint64_t>* line, std::size_t first, std::size_t last) {
    return !any_bit<false>(line, static_cast<std::ptrdiff_t>(first), static_cast<std::ptrdiff_t>(last), -1, -1);
  };
  std::atomic<std::uint64_t>& core = closed_core_[value];
  std::uint64_t now = core.load(std::memory_order_relaxed);
  tile_box b = box_of(now);
  if (area_of(b) == 0) {
    const std::size_t mx = tiles_across_ / 2, my = tiles_down_ / 2;
    if (!closed(rows + my * row_words_, mx, mx)) return;
    b = {mx, my, mx, my};
  }
  for (bool grown = true; grown;) {
    grown = false;
    if (b.x0 > 0 && closed(columns + (b.x0 - 1) * column_words_, b.y0, b.y1)) --b.x0, grown = true;
    if (b.x1 + 1 < tiles_across_ && closed(columns + (b.x1 + 1) * column_words_, b.y0, b.y1)) ++b.x1, grown = true;
    if (b.y0 > 0 && closed(rows + (b.y0 - 1) * row_words_, b.x0, b.x1)) --b.y0, grown = true;
    if (b.y1 + 1 < tiles_down_ && closed(rows + (b.y1 + 1) * row_words_, b.x0, b.x1)) ++b.y1, grown = true;
  }
  const std::uint64_t grown_word = word_of(b);
  while (area_of(box_of(now)) < area_of(b) && !core.compare_exchange_weak(now, grown_word, std::memory_order_relaxed)) {
  }
}

bool view_raster::between_may_change(double x1, double y1, double x2, double y2, std::size_t tx1, std::size_t ty1,
                                     std::size_t tx2, std::size_t ty2, std::uint8_t value) const {
  if (value >= masked_values) return true;
  constexpr double side = tile;
  const auto ax1 = static_cast<std::ptrdiff_t>(tx1), ay1 = static_cast<std::ptrdiff_t>(ty1);
  const auto ax2 = static_cast<std::ptrdiff_t>(tx2), ay2 = static_cast<std::ptrdiff_t>(ty2);
  // Along the direction in which the segment crosses fewer lines of tiles.
  if (std::abs(ay2 - ay1) <= std::abs(ax2 - ax1)) {
    const std::atomic<std::uint64_t>* rows = &open_rows_[value * tiles_down_ * row_words_];
    return row_words_ == 1
               ? crosses_open<true>(x1 / side, y1 / side, x2 / side, y2 / side, ax1, ay1, ax2, ay2, rows, 1)
               : crosses_open<false>(x1 / side, y1 / side, x2 / side, y2 / side, ax1, ay1, ax2, ay2, rows, row_words_);
  }
  const std::atomic<std::uint64_t>* columns = &open_columns_[value * tiles_across_ * column_words_];
  return column_words_ == 1
             ? crosses_open<true>(y1 / side, x1 / side, y2 / side, x2 / side, ay1, ax1, ay2, ax2, columns, 1)
             : crosses_open<false>(y1 / side, x1 / side, y2 / side, x2 / side, ay1, ax1, ay2, ax2, columns,
                                   column_words_);
}

void view_raster::walk_tile(double x1, double y1, double x2, double y2, std::size_t tx, std::size_t ty,
                            std::uint8_t value) {
  const auto low_x = static_cast<std::ptrdiff_t>(tx * tile), low_y = static_cast<std::ptrdiff_t>(ty * tile);
  const auto high_x = static_cast<std::ptrdiff_t>(std::min((tx + 1) * tile, width_) - 1);
  const auto high_y = static_cast<std::ptrdiff_t>(std::min((ty + 1) * tile, height_) - 1);
  // The walk goes from the row (and column) of its first end to that of
  // its last, one at a time: when every row between, or every column, is
  // closed to the value, so is every pixel it would pass.
  const auto closed = [&](const std::atomic<std::uint8_t>* highest, std::size_t stride, double a, double b,
                          std::ptrdiff_t low, std::ptrdiff_t high) {
    const std::ptrdiff_t ea = std::clamp(static_cast<std::ptrdiff_t>(a), low, high);
    const std::ptrdiff_t eb = std::clamp(static_cast<std::ptrdiff_t>(b), low, high);
    for (std::ptrdiff_t k = std::min(ea, eb); k <= std::max(ea, eb); ++k) {
      if (highest[static_cast<std::size_t>(k) * stride].load(std::memory_order_relaxed) > value) return false;
    }
    return true;
  };
  if (closed(&row_highest_[tx], tiles_across_, y1, y2, low_y, high_y) ||
      closed(&column_highest_[ty], tiles_down_, x1, x2, low_x, high_x)) {
    return;
  }
  cell_walk w(x1, y1, x2, y2, 1.0, low_x, low_y, high_x, high_y);
  bool changed = ink(static_cast<std::size_t>(w.x), static_cast<std::size_t>(w.y), value);
  while (w.step()) changed |= ink(static_cast<std::size_t>(w.x), static_cast<std::size_t>(w.y), value);
  if (changed) settle_tile(tx, ty);
}

void view_raster::segment(double x1, double y1, double x2, double y2, int style) {
  const auto value = static_cast<std::uint8_t>(style + 1);
  // Inside the frame: its far edges belong to its last pixels.
  x1 = std::clamp(x1, 0.0, edge_x_);
  x2 = std::clamp(x2, 0.0, edge_x_);
  y1 = std::clamp(y1, 0.0, edge_y_);
  y2 = std::clamp(y2, 0.0, edge_y_);
  constexpr auto side = static_cast<double>(tile);
  // Many segments lie in one tile: looked at first.
  const auto tx1 = static_cast<std::size_t>(x1 / side), ty1 = static_cast<std::size_t>(y1 / side);
  const auto tx2 = static_cast<std::size_t>(x2 / side), ty2 = static_cast<std::size_t>(y2 / side);
  if (value < masked_values) {
    const tile_box core = box_of(closed_core_[value].load(std::memory_order_relaxed));
    if (core.holds(tx1, ty1) && core.holds(tx2, ty2)) return;
  }
  if (tx1 == tx2 && ty1 == ty2) {
    if (highest_[ty1 * tiles_across_ + tx1].load(std::memory_order_relaxed) > value) {
      walk_tile(x1, y1, x2, y2, tx1, ty1, value);
    }
    return;
  }
  const bool first_open = highest_[ty1 * tiles_across_ + tx1].load(std::memory_order_relaxed) > value;
  const bool last_open = highest_[ty2 * tiles_across_ + tx2].load(std::memory_order_relaxed) > value;
  const bool between_open = between_may_change(x1, y1, x2, y2, tx1, ty1, tx2, ty2, value);
  if (!first_open && !last_open && !between_open) return;
  cell_walk tiles(x1, y1, x2, y2, side, 0, 0, static_cast<std::ptrdiff_t>(tiles_across_ - 1),
                  static_cast<std::ptrdiff_t>(tiles_down_ - 1));
  const double dx = x2 - x1, dy = y2 - y1;
  if (!between_open) {
    // Only the tiles of the ends, where the walk over the tiles would
    // enter and leave them. The walk crosses the tile edges across and
    // down in the order in which it meets them, so it enters the last
    // tile at the later of the last crossings each way, each the first
    // one's place along the segment plus the span between two, added
    // as the walk adds them.
    if (first_open) {
      const double t1 = tiles.t_out();
      walk_tile(x1, y1, x1 + dx * t1, y1 + dy * t1, tx1, ty1, value);
    }
    if (last_open) {
      const std::ptrdiff_t across = std::abs(tiles.last_x - tiles.x), down = std::abs(tiles.last_y - tiles.y);
      double last_x = tiles.next_x, last_y = tiles.next_y;
      for (std::ptrdiff_t k = 1; k < across; ++k) last_x += tiles.span_x;
      for (std::ptrdiff_t k = 1; k < down; ++k) last_y += tiles.span_y;
      const double t0 = across == 0 ? last_y : down == 0 ? last_x : std::max(last_x, last_y);
      walk_tile(x1 + dx * t0, y1 + dy * t0, x1 + dx * 1.0, y1 + dy * 1.0, tx2, ty2, value);
    }
    return;
  }
  do {
    const auto tx = static_cast<std::size_t>(tiles.x), ty = static_cast<std::size_t>(tiles.y);
    if (highest_[ty * tiles_across_ + tx].load(std::memory_order_relaxed) <= value) continue;
    const double t0 = tiles.t, t1 = tiles.t_out();
    walk_tile(x1 + dx * t0, y1 + dy * t0, x1 + dx * t1, y1 + dy * t1, tx, ty, value);
  } while (tiles.step());
}
