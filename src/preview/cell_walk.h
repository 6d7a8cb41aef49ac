// A walk over the cells a segment crosses, for the raster of a view and
// for the tests that check its shortcuts against the plain walk.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

inline constexpr double cell_walk_never = std::numeric_limits<double>::infinity();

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
    span_x = dx != 0 ? std::abs(size / dx) : cell_walk_never;
    span_y = dy != 0 ? std::abs(size / dy) : cell_walk_never;
    next_x = dx > 0 ? (static_cast<double>(x + 1) * size - x1) / dx
             : dx < 0 ? (static_cast<double>(x) * size - x1) / dx
                      : cell_walk_never;
    next_y = dy > 0 ? (static_cast<double>(y + 1) * size - y1) / dy
             : dy < 0 ? (static_cast<double>(y) * size - y1) / dy
                      : cell_walk_never;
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
