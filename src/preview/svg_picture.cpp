// The picture as a whole: each view's frame, paths and bearings, then the
// caption and the legend, written as they are made.
#include "preview/svg_picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "preview/png_image.h"
#include "preview/svg_text.h"

namespace {

constexpr const char* frame_colour = "#9a9a9a";
constexpr const char* ink = "#222222";  // axes, origin and text: never a path colour
constexpr double path_stroke = 1.25;    // pixels
constexpr double arrow_length = 26;
// A Z label in the legend is about this wide per character; labels of
// coordinates longer than the bands between them are left to the two ends.
constexpr double legend_character = 7.5;

// An arrow from (x, y) of arrow_length pixels in direction (dx, dy), a unit
// vector, with its head and its label beyond the tip.
void put_arrow(output_buffer& out, double x, double y, double dx, double dy, std::string_view label) {
  const double tx = x + dx * arrow_length, ty = y + dy * arrow_length;
  const double head = 6, wing = 3;
  const auto point = [&](char command, double px, double py) {
    out.put(std::string_view(&command, 1));
    put_number(out, px);
    out.put(" ");
    put_number(out, py);
  };
  out.put("<path class=\"axis\" d=\"");
  point('M', x, y);
  point('L', tx, ty);
  point('M', tx - dx * head - dy * wing, ty - dy * head + dx * wing);
  point('L', tx, ty);
  point('L', tx - dx * head + dy * wing, ty - dy * head - dx * wing);
  out.put("\"/>\n");
  put_label(out, tx + dx * 9, ty + dy * 9 + 4, "axis-label", "middle", label);
}

// The axis arrows from a corner of the frame, and the origin where it
// falls inside the frame.
void put_bearings(output_buffer& out, const sheet_content& c, const view_frame& f, const view_labels& a) {
  out.put("<g class=\"bearings\" fill=\"none\" stroke=\"");
  out.put(ink);
  out.put("\" stroke-width=\"1\">\n");
  // The isometric Y runs left: its arrows start further in.
  const double cx = f.x + (f.kind == view_kind::isometric ? 44 : 10), cy = f.y + f.height - 10;
  for (int k = 0; k < a.axis_count; ++k) {
    const view_point p = project(f.kind, a.axes[k].x, a.axes[k].y, a.axes[k].z);
    const double n = std::hypot(p.across, p.down);
    put_arrow(out, cx, cy, p.across / n, p.down / n, a.axes[k].label);
  }
  const sheet_point o = place(c.layout, f, 0, 0, 0);
  if (c.extents.records > 0 && o.x >= f.x && o.x <= f.x + f.width && o.y >= f.y && o.y <= f.y + f.height) {
    out.put("<g class=\"origin\"><circle");
    put_attribute(out, "cx", o.x);
    put_attribute(out, "cy", o.y);
    out.put(" r=\"4\"/><path d=\"M");
    put_number(out, o.x - 7);
    out.put(" ");
    put_number(out, o.y);
    out.put("h14M");
    put_number(out, o.x);
    out.put(" ");
    put_number(out, o.y - 7);
    out.put("v14\"/></g>\n");
  }
  out.put("</g>\n");
}

std::string colour_of_style(const sheet_content& c, int style) {
  return style_colour(c.rule, c.paths.bands(), style);
}

std::string style_class(const sheet_content& c, int style) {
  if (c.rule == colour_rule::by_colour_code) return style == 0 ? "colour-10" : "colour-5";
  if (style == c.paths.bands().working()) return "clearance";
  return "height-" + std::to_string(style);
}

// A number as the shortest text that reads back as the same double.
void put_exact(output_buffer& out, double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// Numbers are separated by a blank, or by nothing before a minus sign.
void put_pair(output_buffer& out, std::int32_t dx, std::int32_t dy, char& previous) {
  for (const std::int32_t v : {dx, dy}) {
    char* p = out.reserve(16);
    if (v >= 0 && previous >= '0' && previous <= '9') *p++ = ' ';
    p = std::to_chars(p, p + 12, v).ptr;
    previous = p[-1];
    out.commit(p);
  }
}

// One track's segments as path elements of at most segments_per_element
// segments: a first "m" is absolute; the pairs after any "m" are relative
// lines, and a move only where the path jumps.
void put_track(output_buffer& out, const std::vector<grid_segment>& segments, std::string_view cls,
               std::string_view colour) {
  grid_point written;
  char previous = ' ';
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const grid_point from = segments[k].from(), to = segments[k].to();
    if (k % segments_per_element == 0) {
      if (k > 0) out.put("\"/>\n");
      out.put("<path class=\"");
      out.put(cls);
      out.put("\" stroke=\"");
      out.put(colour);
      out.put("\" d=\"m");
      previous = 'm';
      put_pair(out, from.x, from.y, previous);
    } else if (!(written == from)) {
      out.put("m");
      previous = 'm';
      put_pair(out, from.x - written.x, from.y - written.y, previous);
    }
    put_pair(out, to.x - from.x, to.y - from.y, previous);
    written = to;
  }
  if (!segments.empty()) out.put("\"/>\n");
}

// A view drawn as a raster: a PNG of the frame's pixels, a pixel to a
// pixel of the sheet, in the colours the paths would have had.
void put_raster(output_buffer& out, const sheet_content& c, std::size_t index) {
  const view_frame& f = c.layout.views[index];
  const view_raster& r = c.paths.raster(index);
  std::vector<std::uint8_t> pixels(r.width() * r.height());
  for (std::size_t y = 0; y < r.height(); ++y) {
    for (std::size_t x = 0; x < r.width(); ++x) pixels[y * r.width() + x] = r.at(x, y);
  }
  std::vector<rgb> palette;
  for (int s = 0; s < c.paths.styles(); ++s) palette.push_back(colour_of(colour_of_style(c, s)));
  // Exactly where the frame is: the raster's pixels are counted from there.
  out.put("<image class=\"tool-path-raster\" x=\"");
  put_exact(out, f.x);
  out.put("\" y=\"");
  put_exact(out, f.y);
  out.put("\"");
  put_attribute(out, "width", static_cast<double>(r.width()));
  put_attribute(out, "height", static_cast<double>(r.height()));
  out.put(" preserveAspectRatio=\"none\" style=\"image-rendering:pixelated\"");
  out.put(" xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"data:image/png;base64,");
  out.put(base64_of(png_of(r.width(), r.height(), pixels, palette)));
  out.put("\"/>\n");
}

// A drawing whose records all stay at one point: a ring round the point in
// its colour, wider than the origin's mark and drawn over it, so that the
// point shows in every view.
void put_one_point(output_buffer& out, const sheet_content& c, std::size_t index) {
  const drawing_extents& e = c.extents;
  if (!e.at_one_point()) return;
  const view_frame& f = c.layout.views[index];
  const sheet_point p = place(c.layout, f, e.min_x, e.min_y, e.min_z);
  int style = 0;
  if (c.rule == colour_rule::by_height) {
    style = c.paths.bands().style_of(e.min_z);
  } else if (c.paths.is_raster(index)) {
    const view_raster& r = c.paths.raster(index);
    const auto x = std::min(static_cast<std::size_t>(std::max(p.x - f.x, 0.0)), r.width() - 1);
    const auto y = std::min(static_cast<std::size_t>(std::max(p.y - f.y, 0.0)), r.height() - 1);
    style = r.at(x, y) > 1 ? 1 : 0;
  } else {
    style = c.paths.track(index, 0).empty() ? 1 : 0;
  }
  out.put("<circle class=\"one-point\" fill=\"none\" stroke-width=\"2.5\" stroke=\"");
  out.put(colour_of_style(c, style));
  out.put("\"");
  put_attribute(out, "cx", p.x);
  put_attribute(out, "cy", p.y);
  out.put(" r=\"10\"/>\n");
}

void put_view(output_buffer& out, const sheet_content& c, std::size_t index) {
  const view_frame& f = c.layout.views[index];
  const view_labels a = labels_of(f.kind);
  out.put("<g class=\"view\" id=\"");
  out.put(a.id);
  out.put("\">\n<rect class=\"frame\"");
  put_attribute(out, "x", f.x);
  put_attribute(out, "y", f.y);
  put_attribute(out, "width", f.width);
  put_attribute(out, "height", f.height);
  out.put(" fill=\"none\" stroke=\"");
  out.put(frame_colour);
  out.put("\"/>\n");
  put_label(out, f.x + 6, f.y + 16, "view-name", "", a.title);

  if (c.paths.is_raster(index)) {
    put_raster(out, c, index);
    put_bearings(out, c, f, a);
    put_one_point(out, c, index);
    out.put("</g>\n");
    return;
  }
  // The paths on their grid: whole cells, scaled to pixels by the group.
  const double cell = c.paths.cell(index);
  out.put("<g class=\"tool-path\" fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\"");
  // In cells, written exactly: at least one pixel of the sheet, however
  // coarse the grid, and never rounded to nothing.
  out.put(" stroke-width=\"");
  put_exact(out, std::max(path_stroke, 1.0) / cell);
  out.put("\" transform=\"translate(");
  put_number(out, f.x);
  out.put(" ");
  put_number(out, f.y);
  out.put(") scale(");
  put_exact(out, cell);
  out.put(")\">\n");
  // The highest first, so that a move at clearance height never hides a
  // cut below it.
  for (int s = c.paths.styles() - 1; s >= 0; --s) {
    put_track(out, c.paths.track(index, s), style_class(c, s), colour_of_style(c, s));
  }
  out.put("</g>\n");
  put_bearings(out, c, f, a);
  put_one_point(out, c, index);
  out.put("</g>\n");
}

std::string extents_text(const drawing_extents& e) {
  if (e.records == 0) return "no extents: no LINE record";
  if (e.at_one_point()) {
    return "every LINE record at one point: X " + caption_coordinate_text(e.min_x) + ",  Y " + caption_coordinate_text(e.min_y) +
           ",  Z " + caption_coordinate_text(e.min_z);
  }
  return "X " + caption_coordinate_text(e.min_x) + " to " + caption_coordinate_text(e.max_x) + ",  Y " + caption_coordinate_text(e.min_y) +
         " to " + caption_coordinate_text(e.max_y) + ",  Z " + caption_coordinate_text(e.min_z) + " to " + caption_coordinate_text(e.max_z);
}

void put_caption(output_buffer& out, const sheet_content& c) {
  const drawing_extents& e = c.extents;
  out.put("<g id=\"caption\">\n");
  put_label(out, sheet_margin, caption_top + 14, "drawing-name", "",
            shortened(c.drawing_name, longest_caption_name));
  put_label(out, sheet_margin, caption_top + 34, "record-count", "",
            std::to_string(e.records) + (e.records == 1 ? " LINE record" : " LINE records"));
  put_label(out, sheet_margin, caption_top + 54, "extents", "", extents_text(e));
  out.put("</g>\n");
}

void put_band(output_buffer& out, double x, double y, double width, double height, std::string_view colour) {
  out.put("<rect");
  put_attribute(out, "x", x);
  put_attribute(out, "y", y);
  put_attribute(out, "width", width);
  put_attribute(out, "height", height);
  out.put(" fill=\"");
  out.put(colour);
  out.put("\"/>\n");
}

// By height: a bar of the working range's colours, the deepest on the
// left, with the Z of each depth or of the bands' edges, and below it the
// clearance colour where records lie above the working range. By colour
// code: the two codes.
void put_legend(output_buffer& out, const sheet_content& c) {
  constexpr double bar_left = 740, bar_top = caption_top + 4, bar_width = 480, bar_height = 14;
  constexpr double label_top = bar_top + bar_height + 14, clearance_top = label_top + 10;
  out.put("<g id=\"legend\">\n");
  if (c.rule == colour_rule::by_colour_code) {
    constexpr double band_width = 60;
    for (int s = 0; s < 2; ++s) {
      const double x = bar_left + 240 * s;
      put_band(out, x, bar_top, band_width, bar_height, colour_of_style(c, s));
      put_label(out, x + band_width + 8, bar_top + 12, "legend-label", "",
                s == 0 ? "colour code 10" : "colour code 5");
    }
    out.put("</g>\n");
    return;
  }
  put_label(out, bar_left - 10, bar_top + 12, "legend-label", "end", "Z");
  if (c.extents.records == 0) {
    put_label(out, bar_left, bar_top + 12, "legend-label", "", "no depth: no LINE record");
    out.put("</g>\n");
    return;
  }
  const depth_bands& b = c.paths.bands();
  const int n = b.working();
  const double band_width = bar_width / n;
  for (int s = 0; s < n; ++s) put_band(out, bar_left + band_width * s, bar_top, band_width, bar_height, colour_of_style(c, s));
  // The texts: each depth under its colour, or the bands' edges; every
  // k-th where they would run into each other, the two ends always.
  std::vector<std::pair<double, std::string>> labels;  // x, text
  if (b.one_per_depth()) {
    for (int s = 0; s < n; ++s) labels.push_back({bar_left + band_width * (s + 0.5), caption_coordinate_text(b.depths()[static_cast<std::size_t>(s)])});
  } else {
    for (int k = 0; k <= n; ++k) {
      const double z = k < n ? b.range_of(k).first : b.range_of(n - 1).second;
      labels.push_back({bar_left + band_width * k, caption_coordinate_text(static_cast<float>(z))});
    }
  }
  std::size_t longest = 0;
  for (const auto& l : labels) longest = std::max(longest, l.second.size());
  const double room = static_cast<double>(longest) * legend_character + 10;
  const auto step = static_cast<std::size_t>(std::ceil(room / band_width));
  const std::size_t last = labels.size() - 1;
  for (std::size_t k = 0; k < labels.size(); ++k) {
    // The last always; another only where it stays clear of the last.
    if (k != last && (k % step != 0 || (labels[last].first - labels[k].first) < room)) continue;
    const bool edge = !b.one_per_depth();
    const char* anchor = edge && k == 0 ? "start" : edge && k == last ? "end" : "middle";
    double x = labels[k].first;
    // A depth's text under a narrow colour stays inside the bar's ends.
    const double half = static_cast<double>(labels[k].second.size()) * legend_character / 2;
    if (!edge) x = std::clamp(x, bar_left + half, bar_left + bar_width - half);
    put_label(out, x, label_top, "legend-label", anchor, labels[k].second);
  }
  if (b.has_clearance()) {
    put_band(out, bar_left, clearance_top, 30, bar_height, colour_of_style(c, n));
    put_label(out, bar_left + 38, clearance_top + 12, "legend-label", "",
               "clearance: above Z " + caption_coordinate_text(static_cast<float>(b.top())));
  }
  out.put("</g>\n");
}

}  // namespace

void write_svg(const sheet_content& c, output_buffer& out) {
  const std::string width = std::to_string(static_cast<int>(sheet_width));
  const std::string height = std::to_string(static_cast<int>(sheet_height));
  out.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  out.put("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
          "\" viewBox=\"0 0 " + width + " " + height + "\"");
  out.put(" font-family=\"sans-serif\" font-size=\"13\">\n");
  out.put("<title>");
  out.put(xml_text(c.drawing_name));
  out.put("</title>\n");
  // A white ground, so that the lines read in a viewer with a dark page.
  out.put("<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n");
  out.put("<g fill=\"");
  out.put(ink);
  out.put("\">\n");
  for (std::size_t k = 0; k < c.layout.views.size(); ++k) put_view(out, c, k);
  put_caption(out, c);
  put_legend(out, c);
  out.put("</g>\n</svg>\n");
}
