// The sheet of four views: where each view lies on the picture, in which
// scale, and how a point of the drawing lands in it. The fit needs the
// drawing's extents, which a first reading gathers.
#pragma once

#include <array>
#include <cstdint>

#include "preview/depth_bands.h"
#include "preview/wireframe.h"

// The picture is always this size, whatever the drawing.
inline constexpr double sheet_width = 1240;
inline constexpr double sheet_height = 760;
inline constexpr double sheet_margin = 20;
// The isometric view: a square frame at the top left, the drawing's longer
// side `isometric_side` pixels, centred in it.
inline constexpr double isometric_frame = 640;
inline constexpr double isometric_side = 600;
// The three orthographic views share the area right of it, in one scale,
// laid out as on a workshop drawing: top above front, right side beside front.
inline constexpr double ortho_left = sheet_margin + isometric_frame + sheet_margin;
inline constexpr double ortho_width = sheet_width - sheet_margin - ortho_left;
inline constexpr double ortho_height = isometric_frame;
inline constexpr double ortho_gap = 10;      // between two frames
inline constexpr double ortho_padding = 30;  // inside a frame, round the drawing
// Below the views: the caption and the legend.
inline constexpr double caption_top = sheet_margin + isometric_frame + sheet_margin;

// A point of a view before it is fitted: `down` grows downwards, as
// picture coordinates do.
struct view_point {
  double across, down;
};

enum class view_kind { isometric, top, front, side };
inline constexpr std::array<view_kind, 4> all_views = {view_kind::isometric, view_kind::top, view_kind::front,
                                                      view_kind::side};

// What each view shows, in the order of all_views: every rule that depends
// on a view's axes (its projection, its extent, the length of stroke in
// it, its title and its axis arrows) reads them from here. An orthographic
// view shows one of the drawing's axes (0 X, 1 Y, 2 Z) to the right and
// one up; the isometric view shows all three.
struct view_axes {
  view_kind kind;
  const char* id;
  const char* title;
  bool isometric;
  int across, up;  // of an orthographic view
};
inline constexpr std::array<view_axes, 4> view_table = {{
    {view_kind::isometric, "isometric", "Isometric", true, 0, 0},
    {view_kind::top, "top", "Top", false, 0, 1},
    {view_kind::front, "front", "Front", false, 0, 2},
    {view_kind::side, "side", "Right side", false, 1, 2},
}};
inline const view_axes& axes_of(view_kind v) { return view_table[static_cast<std::size_t>(v)]; }
inline constexpr const char* axis_names[3] = {"X", "Y", "Z"};

// The isometric view: X runs to the right and up at 30 degrees, Y to the
// left and up at 30 degrees, Z straight up.
view_point isometric_view(double x, double y, double z);
// Top: X right, Y up. Front: X right, Z up. Right side: Y right, Z up.
view_point project(view_kind v, double x, double y, double z);

// A frame is never smaller than this, so that its title, its axes and
// their labels stand inside it apart, whatever the drawing's shape.
inline constexpr double smallest_frame_width = 90;
inline constexpr double smallest_frame_height = 85;

// What the checking reading finds, chunk by chunk: the extents, the number
// of records and their total length along each axis.
struct drawing_extents {
  void take(const line_segment& s);
  // The extents of a later part of the drawing joined to these.
  void join(const drawing_extents& later);
  std::uint64_t records = 0;
  // Both ends of every record. Meaningful once records > 0.
  float min_x = 0, max_x = 0, min_y = 0, max_y = 0, min_z = 0, max_z = 0;
  // Points are viewed relative to the first point of the drawing: a part
  // drawn far from the origin keeps its detail, as a difference of two
  // floats is exact in a double.
  float origin_x = 0, origin_y = 0, origin_z = 0;
  // Of the isometric view: across = (x - y) cos 30, down = -((x + y) / 2 + z).
  double min_x_minus_y = 0, max_x_minus_y = 0, min_iso_height = 0, max_iso_height = 0;
  // The records' lengths along X, Y and Z, summed: no view draws more
  // stroke than the sum of the two it shows.
  double length_x = 0, length_y = 0, length_z = 0;
  // The path's length at each depth, for the colours by height.
  depth_survey depths;

  // Every record starts and ends at the drawing's first point.
  bool at_one_point() const;

 private:
  void take_point(float x, float y, float z);
};

// Where one view lies on the sheet and how the drawing is placed in it.
struct view_frame {
  view_kind kind = view_kind::isometric;
  double x = 0, y = 0, width = 0, height = 0;  // the frame, in pixels from the top left
  double scale = 1;                             // pixels per drawing unit
  double min_across = 0, min_down = 0;          // of the viewed relative points
  double left = 0, top = 0;                     // where that minimum lands on the sheet
};

struct sheet_layout {
  float origin_x = 0, origin_y = 0, origin_z = 0;
  std::array<view_frame, 4> views;  // in the order of all_views
};

sheet_layout lay_out_sheet(const drawing_extents& e);

// Where a point of the drawing lands on the sheet, in pixels.
struct sheet_point {
  double x, y;
};
sheet_point place(const sheet_layout& s, const view_frame& f, double x, double y, double z);

// A view's grid of cells `cell` pixels wide, from the frame's top left
// corner: a point's cell is the nearest whole number to
// across * (x - origin_x) + ... + across_0, and likewise down.
struct grid_map {
  double ax = 0, ay = 0, az = 0, a0 = 0;
  double dx = 0, dy = 0, dz = 0, d0 = 0;
  // The last whole cells inside the frame: no point is snapped beyond them,
  // however coarse the grid.
  double last_across = 0, last_down = 0;
  float origin_x = 0, origin_y = 0, origin_z = 0;
};
grid_map grid_of(const sheet_layout& s, const view_frame& f, double cell);

// A view's title and the axes it shows, as drawing directions with their
// labels, from view_table.
struct view_labels {
  const char* id;
  const char* title;
  struct axis {
    double x, y, z;
    const char* label;
  } axes[3];
  int axis_count;
};
view_labels labels_of(view_kind v);
