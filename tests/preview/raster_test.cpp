// A view's raster: the tiles and rows of tiles that it passes over without
// a look, as no segment can change them any more, change nothing. Each
// raster is compared pixel by pixel with one inked the plain way, every
// tile the segment crosses walked pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "preview/view_raster.h"

namespace {

// The walk over the cells of `size` from the cell of the first end to the
// cell of the last, one cell edge a step, as the raster defines it.
struct plain_walk {
  std::ptrdiff_t x, y, last_x, last_y, step_x, step_y, steps;
  double next_x, next_y, span_x, span_y, t = 0;

  plain_walk(double x1, double y1, double x2, double y2, double size, std::ptrdiff_t low_x, std::ptrdiff_t low_y,
             std::ptrdiff_t high_x, std::ptrdiff_t high_y) {
    constexpr double never = std::numeric_limits<double>::infinity();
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
    steps = std::abs(last_x - x) + std::abs(last_y - y);
  }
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

// Every pixel of every tile crossed, inked with the lowest value: no tile
// passed over.
struct plain_raster {
  std::size_t width, height;
  std::vector<std::uint8_t> pixels;
  plain_raster(std::size_t w, std::size_t h) : width(w), height(h), pixels(w * h, 0) {}

  void segment(double x1, double y1, double x2, double y2, int style) {
    const auto value = static_cast<std::uint8_t>(style + 1);
    const double edge_x = std::nextafter(static_cast<double>(width), 0.0);
    const double edge_y = std::nextafter(static_cast<double>(height), 0.0);
    x1 = std::clamp(x1, 0.0, edge_x), x2 = std::clamp(x2, 0.0, edge_x);
    y1 = std::clamp(y1, 0.0, edge_y), y2 = std::clamp(y2, 0.0, edge_y);
    constexpr std::ptrdiff_t tile = 16;
    const auto across = static_cast<std::ptrdiff_t>((width + tile - 1) / tile);
    const auto down = static_cast<std::ptrdiff_t>((height + tile - 1) / tile);
    plain_walk tiles(x1, y1, x2, y2, tile, 0, 0, across - 1, down - 1);
    const double dx = x2 - x1, dy = y2 - y1;
    do {
      const double t0 = tiles.t, t1 = tiles.t_out();
      const std::ptrdiff_t low_x = tiles.x * tile, low_y = tiles.y * tile;
      const std::ptrdiff_t high_x = std::min((tiles.x + 1) * tile, static_cast<std::ptrdiff_t>(width)) - 1;
      const std::ptrdiff_t high_y = std::min((tiles.y + 1) * tile, static_cast<std::ptrdiff_t>(height)) - 1;
      plain_walk w(x1 + dx * t0, y1 + dy * t0, x1 + dx * t1, y1 + dy * t1, 1.0, low_x, low_y, high_x, high_y);
      do {
        std::uint8_t& p = pixels[static_cast<std::size_t>(w.y) * width + static_cast<std::size_t>(w.x)];
        if (p == 0 || p > value) p = value;
      } while (w.step());
    } while (tiles.step());
  }
};

struct drawn {
  double x1, y1, x2, y2;
  int style;
};

struct random_points {
  std::uint64_t state;
  double unit() {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
  int below(int n) { return static_cast<int>(unit() * n); }
};

// Long and short segments, lines along the axes, points, ends on the
// frame's edges and beyond it, in `styles` styles, the deepest rarest so
// that tiles stay open to it for long.
std::vector<drawn> segments_for(double width, double height, int styles, std::size_t count, std::uint64_t seed) {
  random_points r{seed};
  std::vector<drawn> out;
  const auto style = [&] {
    const int s = r.below(styles * 4);
    return s < 4 ? 0 : s / 4;
  };
  for (std::size_t k = 0; k < count; ++k) {
    const double x = r.unit() * width, y = r.unit() * height;
    switch (r.below(8)) {
      case 0:  // short
        out.push_back({x, y, x + r.unit() * 6 - 3, y + r.unit() * 6 - 3, style()});
        break;
      case 1:  // along an axis, on whole pixels now and then
        out.push_back({std::floor(x), y, r.unit() * width, y, style()});
        break;
      case 2:
        out.push_back({x, std::floor(y), x, r.unit() * height, style()});
        break;
      case 3:  // a point
        out.push_back({x, y, x, y, style()});
        break;
      case 4:  // beyond the frame, or on its far edges
        out.push_back({x, y, r.unit() * 3 * width - width, r.below(2) ? height : -5.0, style()});
        break;
      case 5:  // through a tile's corners
        out.push_back({std::round(x / 16) * 16, std::round(y / 16) * 16, std::round(r.unit() * width / 16) * 16,
                       std::round(r.unit() * height / 16) * 16, style()});
        break;
      default:  // long
        out.push_back({x, y, r.unit() * width, r.unit() * height, style()});
        break;
    }
  }
  return out;
}

void expect_same(const view_raster& fast, const plain_raster& plain) {
  ASSERT_EQ(fast.width(), plain.width);
  ASSERT_EQ(fast.height(), plain.height);
  std::size_t differ = 0;
  for (std::size_t y = 0; y < plain.height; ++y) {
    for (std::size_t x = 0; x < plain.width; ++x) {
      if (fast.at(x, y) != plain.pixels[y * plain.width + x] && differ++ < 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << int{fast.at(x, y)} << ", plainly "
                      << int{plain.pixels[y * plain.width + x]};
      }
    }
  }
  EXPECT_EQ(differ, 0u);
}

TEST(Raster, PassingOverTilesChangesNoPixel) {
  struct frame {
    std::size_t width, height;
    int styles;  // past the values told as bits, every tile is looked at
  };
  // A frame wider and taller than 64 tiles needs rows of bits of more than
  // one word; a frame of one tile has no row to pass over.
  for (const frame f : {frame{265, 86, 9}, frame{640, 640, 17}, frame{1100, 1090, 3}, frame{13, 9, 2},
                        frame{300, 200, 40}}) {
    SCOPED_TRACE(std::to_string(f.width) + " by " + std::to_string(f.height));
    const auto w = static_cast<double>(f.width), h = static_cast<double>(f.height);
    // Enough that most tiles close to all but the deepest style.
    const std::size_t count = static_cast<std::size_t>(w * h / 8) + 2000;
    const std::vector<drawn> segments = segments_for(w, h, f.styles, count, f.width * 31 + f.height);
    view_raster fast(f.width, f.height);
    plain_raster plain(f.width, f.height);
    for (const drawn& s : segments) {
      fast.segment(s.x1, s.y1, s.x2, s.y2, s.style);
      plain.segment(s.x1, s.y1, s.x2, s.y2, s.style);
    }
    expect_same(fast, plain);
  }
}

// Inside an outline, with several threads inking at once: the tiles
// beyond it are closed from the start, and the order of the segments is
// of no account.
TEST(Raster, OnAnyNumberOfThreadsInsideTheOutline) {
  const std::size_t width = 640, height = 500;
  const std::vector<view_raster::point> outline = {{320, 2}, {630, 120}, {630, 380}, {320, 498}, {10, 380}, {10, 120}};
  random_points r{77};
  std::vector<drawn> segments;
  // Ends inside the outline: mixtures of its corners.
  const auto inside = [&] {
    double weights[6], sum = 0;
    for (double& k : weights) sum += (k = r.unit());
    view_raster::point p{0, 0};
    for (std::size_t k = 0; k < outline.size(); ++k) {
      p.x += outline[k].x * weights[k] / sum;
      p.y += outline[k].y * weights[k] / sum;
    }
    return p;
  };
  for (int k = 0; k < 60000; ++k) {
    const view_raster::point a = inside(), b = inside();
    segments.push_back({a.x, a.y, b.x, b.y, r.below(6) == 0 ? 0 : 1 + r.below(8)});
  }
  plain_raster plain(width, height);
  for (const drawn& s : segments) plain.segment(s.x1, s.y1, s.x2, s.y2, s.style);
  for (const std::size_t threads : {std::size_t{1}, std::size_t{4}}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    view_raster fast(width, height, outline);
    std::vector<std::thread> inking;
    for (std::size_t t = 0; t < threads; ++t) {
      inking.emplace_back([&, t] {
        for (std::size_t k = t; k < segments.size(); k += threads) {
          const drawn& s = segments[k];
          fast.segment(s.x1, s.y1, s.x2, s.y2, s.style);
        }
      });
    }
    for (std::thread& t : inking) t.join();
    expect_same(fast, plain);
  }
}

}  // namespace
