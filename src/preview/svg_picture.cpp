// The SVG picture: the isometric view, its fit into the picture, and the
// text written record by record without holding the picture in memory.
#include "preview/svg_picture.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

const double cos30 = std::sqrt(3.0) / 2;
constexpr double sin30 = 0.5;
constexpr std::size_t write_block = 1 << 16;

// Two decimals: a hundredth of a pixel is finer than any screen.
void put_number(picture_output& out, double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  put_text(out, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// Picture sizes are whole pixels.
void put_whole(picture_output& out, double v) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
  put_text(out, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void put_point(picture_output& out, picture_point p) {
  put_number(out, p.x);
  put_text(out, ",");
  put_number(out, p.y);
}

view_point relative_view(const picture_fit& fit, float x, float y, float z) {
  return isometric_view(static_cast<double>(x) - fit.origin_x, static_cast<double>(y) - fit.origin_y,
                        static_cast<double>(z) - fit.origin_z);
}

// One group per colour code: every polyline in it is one LINE record.
void put_colour_group(picture_output& out, const wireframe& w, const picture_fit& fit,
                      colour_code code, std::string_view colour) {
  put_text(out, "<g class=\"colour-");
  put_text(out, code == colour_code::odd_line ? "10" : "5");
  put_text(out, "\" stroke=\"");
  put_text(out, colour);
  put_text(out, "\">\n");
  for (const line_segment& s : w.segments) {
    if (s.colour != code) continue;
    put_text(out, "<polyline points=\"");
    put_point(out, place(fit, s.x1, s.y1, s.z1));
    put_text(out, " ");
    put_point(out, place(fit, s.x2, s.y2, s.z2));
    put_text(out, "\"/>\n");
  }
  put_text(out, "</g>\n");
}

}  // namespace

view_point isometric_view(double x, double y, double z) { return {(x - y) * cos30, -((x + y) * sin30 + z)}; }

picture_point place(const picture_fit& fit, float x, float y, float z) {
  const view_point p = relative_view(fit, x, y, z);
  return {fit.left + (p.across - fit.min_across) * fit.scale, fit.top + (p.down - fit.min_down) * fit.scale};
}

picture_fit fit_picture(const wireframe& w) {
  picture_fit fit;
  if (w.segments.empty()) return fit;

  // Step 1: the extent of the view.
  fit.origin_x = w.segments[0].x1;
  fit.origin_y = w.segments[0].y1;
  fit.origin_z = w.segments[0].z1;
  constexpr double inf = std::numeric_limits<double>::infinity();
  double min_a = inf, max_a = -inf, min_d = inf, max_d = -inf;
  auto take = [&](view_point p) {
    min_a = std::min(min_a, p.across);
    max_a = std::max(max_a, p.across);
    min_d = std::min(min_d, p.down);
    max_d = std::max(max_d, p.down);
  };
  for (const line_segment& s : w.segments) {
    take(relative_view(fit, s.x1, s.y1, s.z1));
    take(relative_view(fit, s.x2, s.y2, s.z2));
  }
  fit.min_across = min_a;
  fit.min_down = min_d;

  // Step 2: the longer side of the view becomes `longest_side` pixels; a
  // wireframe that is a single point stays a point in the middle.
  const double extent = std::max(max_a - min_a, max_d - min_d);
  fit.scale = extent > 0 ? longest_side / extent : 1;

  // Step 3: whole pixels for the picture, the view centred in it.
  const double drawn_width = (max_a - min_a) * fit.scale;
  const double drawn_height = (max_d - min_d) * fit.scale;
  fit.width = std::ceil(drawn_width) + 2 * picture_margin;
  fit.height = std::ceil(drawn_height) + 2 * picture_margin;
  fit.left = (fit.width - drawn_width) / 2;
  fit.top = (fit.height - drawn_height) / 2;
  return fit;
}

void put_text(picture_output& out, std::string_view t) {
  out.text += t;
  if (out.fd >= 0 && out.text.size() >= write_block) flush_output(out);
}

write_outcome flush_output(picture_output& out) {
  if (out.fd < 0) return out.outcome;
  std::string_view rest = out.text;
  while (!rest.empty() && out.outcome == write_outcome::written) {
    const ssize_t n = ::write(out.fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      out.outcome = write_outcome::failed;
      out.error = n < 0 ? errno : EIO;
      break;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  out.text.clear();
  return out.outcome;
}

void write_svg(const wireframe& w, picture_output& out) {
  const picture_fit fit = fit_picture(w);
  put_text(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  put_text(out, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"");
  put_whole(out, fit.width);
  put_text(out, "\" height=\"");
  put_whole(out, fit.height);
  put_text(out, "\" viewBox=\"0 0 ");
  put_whole(out, fit.width);
  put_text(out, " ");
  put_whole(out, fit.height);
  put_text(out, "\">\n");
  // A white ground, so that the lines read in a viewer with a dark page.
  put_text(out, "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n");
  // Round caps show a move that starts and ends in one point as a dot.
  put_text(out,
           "<g fill=\"none\" stroke-width=\"1.5\" stroke-linecap=\"round\" "
           "stroke-linejoin=\"round\">\n");
  put_colour_group(out, w, fit, colour_code::odd_line, colour_of_odd_lines);
  put_colour_group(out, w, fit, colour_code::even_line, colour_of_even_lines);
  put_text(out, "</g>\n</svg>\n");
}
