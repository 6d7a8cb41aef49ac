// The pixels a segment passes through: the tiles it crosses, walked one
// tile edge at a time, and in each tile that it may still change, its
// pixels, one pixel edge at a time.
#include "preview/view_raster.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double never = std::numeric_limits<double>::infinity();

// A walk over the cells of `size` that a segment passes through, from the
// cell of its first end to the cell of its last: each step crosses one
// cell edge. `t` is where along the segment (0 to 1) the current cell is
// entered.
struct cell_walk {
  std::ptrdiff_t x, y, last_x, last_y, step_x, step_y;
  double next_x, next_y, span_x, span_y, t = 0;
  std::ptrdiff_t steps;

  cell_walk(double x1, double y1, double x2, double y2, double size, std::ptrdiff_t low_x, std::ptrdiff_t low_y,
            std::ptrdiff_t high_x, std::ptrdiff_t high_y) {
    x = std::clamp(static_cast<std::ptrdiff_t>(x1 / size), low_x, high_x);
    y = std::clamp(static_cast<std::ptrdiff_t>(y1 / size), low_y, high_y);
    last_x = std::clamp(static_cast<std::ptrdiff_t>(x2 / size), low_x, high_x);
    last_y = std::clamp(static_cast<std::ptrdiff_t>(y2 / size), low_y, high_y);
    const double dx = x2 - x1, dy = y2 - y1;
    step_x = dx > 0 ? 1 : -1;
    step_y = dy > 0 ? 1 : -1;
    span_x = dx != 0 ? std::abs(size / dx) : never;
    span_y = dy != 0 ? std::abs(size / dy) : never;
    next_x = dx > 0 ? (static_cast<double>(x + 1) * size - x1) / dx
             : dx < 0 ? (static_cast<double>(x) * size - x1) / dx
                      : never;
    next_y = dy > 0 ? (static_cast<double>(y + 1) * size - y1) / dy
             : dy < 0 ? (static_cast<double>(y) * size - y1) / dy
                      : never;
    // As many steps as cell edges lie between the two ends: rounding can
    // never walk it past its last cell.
    steps = std::abs(last_x - x) + std::abs(last_y - y);
  }
  // Where along the segment the current cell is left.
  double t_out() const { return steps == 0 ? 1.0 : std::min(std::min(next_x, next_y), 1.0); }
  bool step() {
    if (steps-- <= 0) return false;
    if (next_x < next_y ? x != last_x : y == last_y) {
      t = next_x;
      x += step_x;
      next_x += span_x;
    } else {
      t = next_y;
      y += step_y;
      next_y += span_y;
    }
    return true;
  }
};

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
      highest_(new std::atomic<std::uint8_t>[tiles_across_ * tiles_down_]) {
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
  // Tiles wholly beyond the outline wait for nothing.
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
bool lower_to(std::atomic<std::uint8_t>& h, std::uint8_t v) {
  std::uint8_t old = h.load(std::memory_order_relaxed);
  while (v < old) {
    if (h.compare_exchange_weak(old, v, std::memory_order_relaxed)) return true;
  }
  return false;
}

}  // namespace

void view_raster::settle_tile(std::size_t tx, std::size_t ty) {
  std::uint8_t highest = 0;
  const std::size_t x_end = std::min((tx + 1) * tile, width_), y_end = std::min((ty + 1) * tile, height_);
  for (std::size_t y = ty * tile; y < y_end && highest != blank; ++y) {
    for (std::size_t x = tx * tile; x < x_end; ++x) {
      const std::uint8_t v = pixels_[y * width_ + x].load(std::memory_order_relaxed);
      if (v == 0 && !beyond_.empty() && beyond_[y * width_ + x]) continue;
      highest = std::max(highest, v == 0 ? blank : v);
    }
  }
  lower_to(highest_[ty * tiles_across_ + tx], highest);
}

void view_raster::walk_tile(double x1, double y1, double x2, double y2, std::size_t tx, std::size_t ty,
                            std::uint8_t value) {
  const auto low_x = static_cast<std::ptrdiff_t>(tx * tile), low_y = static_cast<std::ptrdiff_t>(ty * tile);
  const auto high_x = static_cast<std::ptrdiff_t>(std::min((tx + 1) * tile, width_) - 1);
  const auto high_y = static_cast<std::ptrdiff_t>(std::min((ty + 1) * tile, height_) - 1);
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
  if (tx1 == static_cast<std::size_t>(x2 / side) && ty1 == static_cast<std::size_t>(y2 / side)) {
    if (highest_[ty1 * tiles_across_ + tx1].load(std::memory_order_relaxed) > value) {
      walk_tile(x1, y1, x2, y2, tx1, ty1, value);
    }
    return;
  }
  cell_walk tiles(x1, y1, x2, y2, side, 0, 0, static_cast<std::ptrdiff_t>(tiles_across_ - 1),
                  static_cast<std::ptrdiff_t>(tiles_down_ - 1));
  const double dx = x2 - x1, dy = y2 - y1;
  do {
    const auto tx = static_cast<std::size_t>(tiles.x), ty = static_cast<std::size_t>(tiles.y);
    if (highest_[ty * tiles_across_ + tx].load(std::memory_order_relaxed) <= value) continue;
    const double t0 = tiles.t, t1 = tiles.t_out();
    walk_tile(x1 + dx * t0, y1 + dy * t0, x1 + dx * t1, y1 + dy * t1, tx, ty, value);
  } while (tiles.step());
}
