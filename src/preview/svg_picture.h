// The SVG picture of a wireframe: an isometric view, fitted into the
// picture with a margin, one polyline per LINE record, one colour per code.
#pragma once

#include <string>
#include <string_view>

#include "preview/wireframe.h"

// A point of the isometric view before it is fitted: X runs to the right
// and up at 30 degrees, Y to the left and up at 30 degrees, Z straight up.
// `down` grows downwards, as picture coordinates do.
struct view_point {
  double across, down;
};
view_point isometric_view(double x, double y, double z);

inline constexpr double picture_margin = 20;     // on every side, in pixels
inline constexpr double longest_side = 760;      // of the drawing inside the margin
inline constexpr std::string_view colour_of_odd_lines = "#c8102e";   // code 10, red
inline constexpr std::string_view colour_of_even_lines = "#0057b8";  // code 5, blue

// How the view is placed in the picture. Points are taken relative to the
// first point of the wireframe before they are viewed: a part drawn far from
// the origin keeps its detail, as a difference of two floats is exact in a
// double.
struct picture_fit {
  float origin_x = 0, origin_y = 0, origin_z = 0;
  double min_across = 0, min_down = 0;  // of the view of the relative points
  double scale = 1;
  double left = picture_margin, top = picture_margin;  // where the view minimum lands
  double width = 2 * picture_margin, height = 2 * picture_margin;
};
picture_fit fit_picture(const wireframe& w);

// Where a point of the wireframe lands in the picture, in pixels from its
// top left corner.
struct picture_point {
  double x, y;
};
picture_point place(const picture_fit& fit, float x, float y, float z);

enum class write_outcome { written, failed };

// Where the picture's text goes: a file, written in blocks with every write
// checked, or (fd -1) a string that keeps all of it.
struct picture_output {
  int fd = -1;
  std::string text;
  write_outcome outcome = write_outcome::written;
  int error = 0;  // errno of the failed write
};
void put_text(picture_output& out, std::string_view t);
// Writes out what is still held; for a file, the text is then empty.
write_outcome flush_output(picture_output& out);

void write_svg(const wireframe& w, picture_output& out);
