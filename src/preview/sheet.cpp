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
  const double x0 = static_cast<double>(e.min_x) - e.origin_x, x1 = static_cast<double>(e.max_x) - e.origin_x;
  const double y0 = static_cast<double>(e.min_y) - e.origin_y, y1 = static_cast<double>(e.max_y) - e.origin_y;
  const double z0 = static_cast<double>(e.min_z) - e.origin_z, z1 = static_cast<double>(e.max_z) - e.origin_z;
  switch (v) {
    case view_kind::isometric:
      return {e.min_x_minus_y * cos30, e.max_x_minus_y * cos30, -e.max_iso_height, -e.min_iso_height};
    case view_kind::top:
      return {x0, x1, -y1, -y0};
    case view_kind::front:
      return {x0, x1, -z1, -z0};
    case view_kind::side:
      return {y0, y1, -z1, -z0};
  }
  return {};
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
  switch (v) {
    case view_kind::isometric:
      return isometric_view(x, y, z);
    case view_kind::top:
      return {x, -y};
    case view_kind::front:
      return {x, -z};
    case view_kind::side:
      return {y, -z};
  }
  return {};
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

bool drawing_extents::take(const line_segment& s) {
  if (records++ == 0) {
    origin_x = min_x = max_x = s.x1;
    origin_y = min_y = max_y = s.y1;
    origin_z = min_z = max_z = s.z1;
  }
  take_point(s.x1, s.y1, s.z1);
  take_point(s.x2, s.y2, s.z2);
  return true;
}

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
  const double room_across = ortho_width - 4 * ortho_padding - ortho_gap;
  const double room_down = ortho_height - 4 * ortho_padding - ortho_gap;
  double scale = 0;
  if (sx + sy > 0) scale = room_across / (sx + sy);
  if (sy + sz > 0) scale = scale > 0 ? std::min(scale, room_down / (sy + sz)) : room_down / (sy + sz);
  if (scale == 0) scale = 1;

  // Step 3: the frames, each the view and its padding.
  const double wx = sx * scale + 2 * ortho_padding, wy = sy * scale + 2 * ortho_padding,
               wz = sz * scale + 2 * ortho_padding;
  s.views[1] = {view_kind::top, ortho_left, sheet_margin, wx, wy, scale, 0, 0, 0, 0};
  s.views[2] = {view_kind::front, ortho_left, sheet_margin + wy + ortho_gap, wx, wz, scale, 0, 0, 0, 0};
  s.views[3] = {view_kind::side, ortho_left + wx + ortho_gap, sheet_margin + wy + ortho_gap, wy, wz, scale,
                0, 0, 0, 0};
  for (std::size_t k = 1; k < 4; ++k) centre(s.views[k], extent_of(e, s.views[k].kind), ortho_padding);
  return s;
}

sheet_point place(const sheet_layout& s, const view_frame& f, double x, double y, double z) {
  const view_point p = project(f.kind, x - s.origin_x, y - s.origin_y, z - s.origin_z);
  return {f.left + (p.across - f.min_across) * f.scale, f.top + (p.down - f.min_down) * f.scale};
}
