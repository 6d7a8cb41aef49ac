// The sheet's layout: the fit of each view from the drawing's extents.
#include "preview/sheet.h"

#include <algorithm>
#include <cmath>

namespace {

const double cos30 = std::sqrt(3.0) / 2;
constexpr double sin30 = 0.5;

struct view_extent {
  double min_across, max_across, min_down, max_down;
};

view_extent extent_of(const drawing_extents& e, view_kind v) {
  const view_axes& a = axes_of(v);
  if (a.isometric) return {e.min_x_minus_y * cos30, e.max_x_minus_y * cos30, -e.max_iso_height, -e.min_iso_height};
  const double low[3] = {static_cast<double>(e.min_x) - e.origin_x, static_cast<double>(e.min_y) - e.origin_y,
                         static_cast<double>(e.min_z) - e.origin_z};
  const double high[3] = {static_cast<double>(e.max_x) - e.origin_x, static_cast<double>(e.max_y) - e.origin_y,
                          static_cast<double>(e.max_z) - e.origin_z};
  const auto across = static_cast<std::size_t>(a.across), up = static_cast<std::size_t>(a.up);
  return {low[across], high[across], -high[up], -low[up]};
}

// The view centred in its frame, `padding` pixels kept free round it.
void centre(view_frame& f, const view_extent& x, double padding) {
  f.min_across = x.min_across;
  f.min_down = x.min_down;
  const double w = (x.max_across - x.min_across) * f.scale, h = (x.max_down - x.min_down) * f.scale;
  f.left = f.x + padding + (f.width - 2 * padding - w) / 2;
  f.top = f.y + padding + (f.height - 2 * padding - h) / 2;
}

}  // namespace

view_point isometric_view(double x, double y, double z) { return {(x - y) * cos30, -((x + y) * sin30 + z)}; }

view_point project(view_kind v, double x, double y, double z) {
  const view_axes& a = axes_of(v);
  if (a.isometric) return isometric_view(x, y, z);
  const double p[3] = {x, y, z};
  return {p[a.across], -p[a.up]};
}

void drawing_extents::take_point(float x, float y, float z) {
  min_x = std::min(min_x, x);
  max_x = std::max(max_x, x);
  min_y = std::min(min_y, y);
  max_y = std::max(max_y, y);
  min_z = std::min(min_z, z);
  max_z = std::max(max_z, z);
  const double rx = static_cast<double>(x) - origin_x, ry = static_cast<double>(y) - origin_y,
               rz = static_cast<double>(z) - origin_z;
  const double d = rx - ry, h = (rx + ry) * sin30 + rz;
  min_x_minus_y = std::min(min_x_minus_y, d);
  max_x_minus_y = std::max(max_x_minus_y, d);
  min_iso_height = std::min(min_iso_height, h);
  max_iso_height = std::max(max_iso_height, h);
}

void drawing_extents::take(const line_segment& s) {
  if (records++ == 0) {
    origin_x = min_x = max_x = s.x1;
    origin_y = min_y = max_y = s.y1;
    origin_z = min_z = max_z = s.z1;
  }
  take_point(s.x1, s.y1, s.z1);
  take_point(s.x2, s.y2, s.z2);
  length_x += std::abs(static_cast<double>(s.x2) - s.x1);
  length_y += std::abs(static_cast<double>(s.y2) - s.y1);
  length_z += std::abs(static_cast<double>(s.z2) - s.z1);
  const double dx = static_cast<double>(s.x2) - s.x1, dy = static_cast<double>(s.y2) - s.y1,
               dz = static_cast<double>(s.z2) - s.z1;
  depths.take(std::min(s.z1, s.z2), std::sqrt(dx * dx + dy * dy + dz * dz));
}

void drawing_extents::join(const drawing_extents& later) {
  if (later.records == 0) return;
  if (records == 0) {
    *this = later;
    return;
  }
  // The later part's isometric extents are relative to its own first
  // point: moved to this one's.
  const double ox = static_cast<double>(later.origin_x) - origin_x, oy = static_cast<double>(later.origin_y) - origin_y,
               oz = static_cast<double>(later.origin_z) - origin_z;
  const double d = ox - oy, h = (ox + oy) * sin30 + oz;
  records += later.records;
  min_x = std::min(min_x, later.min_x);
  max_x = std::max(max_x, later.max_x);
  min_y = std::min(min_y, later.min_y);
  max_y = std::max(max_y, later.max_y);
  min_z = std::min(min_z, later.min_z);
  max_z = std::max(max_z, later.max_z);
  min_x_minus_y = std::min(min_x_minus_y, later.min_x_minus_y + d);
  max_x_minus_y = std::max(max_x_minus_y, later.max_x_minus_y + d);
  min_iso_height = std::min(min_iso_height, later.min_iso_height + h);
  max_iso_height = std::max(max_iso_height, later.max_iso_height + h);
  length_x += later.length_x;
  length_y += later.length_y;
  length_z += later.length_z;
  depths.join(later.depths);
}

bool drawing_extents::at_one_point() const {
  return records > 0 && min_x == max_x && min_y == max_y && min_z == max_z;
}

namespace {

// The three orthographic frames at one scale: top (X by Y) above front
// (X by Z), right side (Y by Z) beside front, none below its smallest size.
struct ortho_frames {
  double top_width, top_height, side_width, front_height;
};

ortho_frames frames_at(double scale, double sx, double sy, double sz) {
  const double wx = std::max(sx * scale + 2 * ortho_padding, smallest_frame_width);
  return {wx, std::max(sy * scale + 2 * ortho_padding, smallest_frame_height),
          std::max(sy * scale + 2 * ortho_padding, smallest_frame_width),
          std::max(sz * scale + 2 * ortho_padding, smallest_frame_height)};
}

bool frames_fit(const ortho_frames& f) {
  return f.top_width + ortho_gap + f.side_width <= ortho_width &&
         f.top_height + ortho_gap + f.front_height <= ortho_height;
}

// The largest scale at which the frames fit: at most the one at which the
// drawing alone fills the area, and found by halving the interval, since
// the frames grow with the scale.
double ortho_scale(double sx, double sy, double sz) {
  const double room_across = ortho_width - 4 * ortho_padding - ortho_gap;
  const double room_down = ortho_height - 4 * ortho_padding - ortho_gap;
  double high = 0;
  if (sx + sy > 0) high = room_across / (sx + sy);
  if (sy + sz > 0) high = high > 0 ? std::min(high, room_down / (sy + sz)) : room_down / (sy + sz);
  if (!(high > 0)) return 1;  // a single point: any scale
  double low = 0;
  for (int k = 0; k < 200 && low < high; ++k) {
    const double mid = low + (high - low) / 2;
    if (mid <= low || mid >= high) break;
    (frames_fit(frames_at(mid, sx, sy, sz)) ? low : high) = mid;
  }
  return frames_fit(frames_at(high, sx, sy, sz)) ? high : low;
}

}  // namespace

sheet_layout lay_out_sheet(const drawing_extents& e) {
  sheet_layout s;
  s.origin_x = e.origin_x;
  s.origin_y = e.origin_y;
  s.origin_z = e.origin_z;

  // Step 1: the isometric view, its longer side isometric_side pixels; a
  // drawing that is a single point stays a point in the middle.
  view_frame& iso = s.views[0];
  iso = {view_kind::isometric, sheet_margin, sheet_margin, isometric_frame, isometric_frame, 1, 0, 0, 0, 0};
  const view_extent ie = extent_of(e, view_kind::isometric);
  const double iso_extent = std::max(ie.max_across - ie.min_across, ie.max_down - ie.min_down);
  iso.scale = iso_extent > 0 ? isometric_side / iso_extent : 1;
  centre(iso, ie, (isometric_frame - isometric_side) / 2);

  // Step 2: one scale for the three others, the largest at which top and
  // front stacked, and front and side side by side, fit the area.
  const double sx = static_cast<double>(e.max_x) - e.min_x, sy = static_cast<double>(e.max_y) - e.min_y,
               sz = static_cast<double>(e.max_z) - e.min_z;
  const double scale = ortho_scale(sx, sy, sz);

  // Step 3: the frames, each the view and its padding, or its smallest size.
  const ortho_frames w = frames_at(scale, sx, sy, sz);
  s.views[1] = {view_kind::top, ortho_left, sheet_margin, w.top_width, w.top_height, scale, 0, 0, 0, 0};
  s.views[2] = {view_kind::front, ortho_left, sheet_margin + w.top_height + ortho_gap, w.top_width,
                w.front_height, scale, 0, 0, 0, 0};
  s.views[3] = {view_kind::side, ortho_left + w.top_width + ortho_gap, sheet_margin + w.top_height + ortho_gap,
                w.side_width, w.front_height, scale, 0, 0, 0, 0};
  for (std::size_t k = 1; k < 4; ++k) centre(s.views[k], extent_of(e, s.views[k].kind), ortho_padding);
  return s;
}

sheet_point place(const sheet_layout& s, const view_frame& f, double x, double y, double z) {
  const view_point p = project(f.kind, x - s.origin_x, y - s.origin_y, z - s.origin_z);
  return {f.left + (p.across - f.min_across) * f.scale, f.top + (p.down - f.min_down) * f.scale};
}

grid_map grid_of(const sheet_layout& s, const view_frame& f, double cell) {
  const view_point ux = project(f.kind, 1, 0, 0), uy = project(f.kind, 0, 1, 0), uz = project(f.kind, 0, 0, 1);
  const double k = f.scale / cell;
  grid_map g;
  g.ax = ux.across * k;
  g.ay = uy.across * k;
  g.az = uz.across * k;
  g.a0 = (f.left - f.min_across * f.scale - f.x) / cell;
  g.dx = ux.down * k;
  g.dy = uy.down * k;
  g.dz = uz.down * k;
  g.d0 = (f.top - f.min_down * f.scale - f.y) / cell;
  g.last_across = std::floor(f.width / cell);
  g.last_down = std::floor(f.height / cell);
  g.origin_x = s.origin_x;
  g.origin_y = s.origin_y;
  g.origin_z = s.origin_z;
  return g;
}

view_labels labels_of(view_kind v) {
  const view_axes& a = axes_of(v);
  view_labels l{a.id, a.title, {}, 0};
  const auto unit = [](int axis) {
    return view_labels::axis{axis == 0 ? 1.0 : 0.0, axis == 1 ? 1.0 : 0.0, axis == 2 ? 1.0 : 0.0, axis_names[axis]};
  };
  if (a.isometric) {
    for (int k = 0; k < 3; ++k) l.axes[l.axis_count++] = unit(k);
  } else {
    l.axes[l.axis_count++] = unit(a.across);
    l.axes[l.axis_count++] = unit(a.up);
  }
  return l;
}
