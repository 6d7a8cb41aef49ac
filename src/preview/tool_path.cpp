// Turning records into path data: the grid, the merging of straight runs,
// the dots, and the budget that bounds the picture whatever the drawing.
#include "preview/tool_path.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// A run stays straight while every point in it is within this many cells
// of the line from its first to its last point. A point snapped to the grid
// strays up to half a cell's diagonal from the line it lies on, and so does
// the run's last point, which sets the line: the tolerance is more than the
// two together, so that a straight line at any angle stays one segment. On
// the finest grid it is 0.375 pixels.
constexpr double tolerance = 1.5;
constexpr std::size_t drawn_slots = std::size_t{1} << 20;

std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

std::uint64_t key_of(grid_point p) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) << 32) | static_cast<std::uint32_t>(p.y);
}

}  // namespace

int style_count(colour_rule r) { return r == colour_rule::by_height ? height_bands : 2; }

tool_paths::tool_paths(const sheet_layout& layout, const drawing_extents& extents, colour_rule rule, double cell,
                       path_budget budget)
    : layout_(layout),
      rule_(rule),
      cell_(cell),
      budget_(budget),
      styles_(style_count(rule)),
      min_z_(extents.min_z),
      z_range_(extents.max_z - extents.min_z),
      tracks_(all_views.size() * static_cast<std::size_t>(styles_)),
      drawn_(drawn_slots, 0) {}

// By height, a record takes the band of its lower end: a plunge is part of
// the cut it leads to, and only moves that stay high are drawn as high.
int tool_paths::style_of(const line_segment& s) const {
  if (rule_ == colour_rule::by_colour_code) return s.colour == colour_code::odd_line ? 0 : 1;
  if (!(z_range_ > 0)) return 0;
  const double t = (std::min(s.z1, s.z2) - static_cast<double>(min_z_)) / z_range_;
  return std::clamp(static_cast<int>(t * height_bands), 0, height_bands - 1);
}

grid_point tool_paths::on_grid(std::size_t view, float x, float y, float z) const {
  const view_frame& f = layout_.views[view];
  const sheet_point p = place(layout_, f, x, y, z);
  return {static_cast<std::int32_t>(std::lround((p.x - f.x) / cell_)),
          static_cast<std::int32_t>(std::lround((p.y - f.y) / cell_))};
}

bool tool_paths::take(const line_segment& s) {
  if (over_budget_) return false;
  const int style = style_of(s);
  const bool continues = has_previous_ && style == previous_style_ && s.x1 == px_ && s.y1 == py_ && s.z1 == pz_;
  for (std::size_t v = 0; v < all_views.size(); ++v) {
    path_track& t = tracks_[v * static_cast<std::size_t>(styles_) + static_cast<std::size_t>(style)];
    if (!continues) {
      const grid_point start = on_grid(v, s.x1, s.y1, s.z1);
      // A record that starts in the cell where this style's run stopped
      // goes on with it, though other styles came between.
      if (!t.open || !(t.last == start)) start_run(t, start);
    }
    feed(t, on_grid(v, s.x2, s.y2, s.z2));
  }
  has_previous_ = true;
  px_ = s.x2;
  py_ = s.y2;
  pz_ = s.z2;
  previous_style_ = style;
  if (bytes_ > budget_.bytes || ink_ > budget_.ink || elements_ > budget_.elements) over_budget_ = true;
  return !over_budget_;
}

void tool_paths::finish() {
  for (path_track& t : tracks_) end_run(t);
}

void tool_paths::start_run(path_track& t, grid_point p) {
  end_run(t);
  t.open = true;
  t.drawn = false;
  t.anchor = t.last = p;
  t.has_last = false;
}

// The sleeve of a straight run: each new point narrows the directions in
// which a line from the anchor still passes close to every point so far.
// A point outside them, or one that turns back, ends the straight piece at
// the point before it.
void tool_paths::feed(path_track& t, grid_point p) {
  if (p == t.last) return;  // the same cell as the last point kept
  for (;;) {
    const double vx = p.x - t.anchor.x, vy = p.y - t.anchor.y;
    const double d = std::hypot(vx, vy);
    if (!t.has_last) {
      if (d == 0) return;
      t.ref_x = vx / d;
      t.ref_y = vy / d;
      const double half = std::asin(std::min(1.0, tolerance / d));
      t.low = -half;
      t.high = half;
      t.last = p;
      t.last_distance = d;
      t.has_last = true;
      return;
    }
    if (d > t.last_distance) {
      const double angle = std::atan2(t.ref_x * vy - t.ref_y * vx, t.ref_x * vx + t.ref_y * vy);
      if (angle >= t.low && angle <= t.high) {
        const double half = std::asin(std::min(1.0, tolerance / d));
        t.low = std::max(t.low, angle - half);
        t.high = std::min(t.high, angle + half);
        t.last = p;
        t.last_distance = d;
        return;
      }
    }
    keep_segment(t, t.anchor, t.last);
    t.anchor = t.last;
    t.has_last = false;
  }
}

void tool_paths::end_run(path_track& t) {
  if (!t.open) return;
  if (t.has_last) {
    keep_segment(t, t.anchor, t.last);
  } else if (!t.drawn) {
    keep_segment(t, t.anchor, t.anchor);  // a run within one cell: a dot
  }
  t.open = false;
}

void tool_paths::keep_segment(path_track& t, grid_point from, grid_point to) {
  t.drawn = true;
  const std::size_t index = static_cast<std::size_t>(&t - tracks_.data());
  if (seen_before(index, from, to)) return;
  if (t.data.empty() || t.segments == segments_per_element) {
    t.data.emplace_back();
    t.segments = 0;
    ++elements_;
  }
  std::string& d = t.data.back();
  const std::size_t before = d.size();
  if (d.empty()) {
    // A first "m" is absolute; the pairs after any "m" are relative lines.
    d += 'm';
    put_pair(d, from.x, from.y);
  } else if (!(t.written == from)) {
    d += 'm';
    put_pair(d, static_cast<std::int64_t>(from.x) - t.written.x, static_cast<std::int64_t>(from.y) - t.written.y);
  }
  put_pair(d, static_cast<std::int64_t>(to.x) - from.x, static_cast<std::int64_t>(to.y) - from.y);
  t.written = to;
  ++t.segments;
  bytes_ += d.size() - before;
  ink_ += std::hypot(to.x - from.x, to.y - from.y) * cell_;
}

// Numbers are separated by a blank, or by nothing before a minus sign.
void tool_paths::put_pair(std::string& d, std::int64_t dx, std::int64_t dy) {
  for (const std::int64_t v : {dx, dy}) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    const char prev = d.empty() ? ' ' : d.back();
    if (v >= 0 && prev >= '0' && prev <= '9') d += ' ';
    d.append(buf, r.ptr);
  }
}

// Either direction is the same segment on the picture.
bool tool_paths::seen_before(std::size_t track_index, grid_point a, grid_point b) {
  std::uint64_t ka = key_of(a), kb = key_of(b);
  if (ka > kb) std::swap(ka, kb);
  const std::uint64_t h = mix(mix(ka ^ (track_index * 0x9E3779B97F4A7C15u)) ^ kb) | 1;
  std::uint64_t& slot = drawn_[static_cast<std::size_t>(h >> 44)];
  if (slot == h) return true;
  slot = h;
  return false;
}
