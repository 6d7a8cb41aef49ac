// The SVG text of the sheet, written as it is made without holding the
// picture in memory beyond one block.
#include "preview/svg_picture.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

constexpr std::size_t write_block = 1 << 16;
constexpr const char* frame_colour = "#9a9a9a";
constexpr const char* ink = "#222222";  // axes, origin and text: never a path colour
constexpr double path_stroke = 1.25;    // pixels
constexpr double arrow_length = 26;

void put_number(picture_output& out, double v) {
  char buf[64];
  // Two decimals: a hundredth of a pixel is finer than any screen.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  if (t == "-0.00") t = "0.00";
  put_text(out, t);
}

void put_attribute(picture_output& out, std::string_view name, double v) {
  put_text(out, " ");
  put_text(out, name);
  put_text(out, "=\"");
  put_number(out, v);
  put_text(out, "\"");
}

// A coordinate of the drawing, in the three-decimal form the drawing has.
std::string coordinate(float v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, 3);
  return std::string(buf, r.ptr);
}

void put_label(picture_output& out, double x, double y, std::string_view cls, std::string_view anchor,
               std::string_view text) {
  // Its own fill and no stroke: a label may stand in a group of lines.
  put_text(out, "<text class=\"");
  put_text(out, cls);
  put_text(out, "\" fill=\"");
  put_text(out, ink);
  put_text(out, "\" stroke=\"none\"");
  put_attribute(out, "x", x);
  put_attribute(out, "y", y);
  if (!anchor.empty()) {
    put_text(out, " text-anchor=\"");
    put_text(out, anchor);
    put_text(out, "\"");
  }
  put_text(out, ">");
  put_text(out, xml_text(text));
  put_text(out, "</text>\n");
}

// An arrow from (x, y) of arrow_length pixels in direction (dx, dy), a unit
// vector, with its head and its label beyond the tip.
void put_arrow(picture_output& out, double x, double y, double dx, double dy, std::string_view label) {
  const double tx = x + dx * arrow_length, ty = y + dy * arrow_length;
  const double head = 6, wing = 3;
  put_text(out, "<path class=\"axis\" d=\"M");
  put_number(out, x);
  put_text(out, " ");
  put_number(out, y);
  put_text(out, "L");
  put_number(out, tx);
  put_text(out, " ");
  put_number(out, ty);
  put_text(out, "M");
  put_number(out, tx - dx * head - dy * wing);
  put_text(out, " ");
  put_number(out, ty - dy * head + dx * wing);
  put_text(out, "L");
  put_number(out, tx);
  put_text(out, " ");
  put_number(out, ty);
  put_text(out, "L");
  put_number(out, tx - dx * head + dy * wing);
  put_text(out, " ");
  put_number(out, ty - dy * head - dx * wing);
  put_text(out, "\"/>\n");
  put_label(out, tx + dx * 9, ty + dy * 9 + 4, "axis-label", "middle", label);
}

struct view_axes {
  const char* id;
  const char* title;
  // The axes drawn, as drawing directions, and their labels.
  struct axis {
    double x, y, z;
    const char* label;
  } axes[3];
  int axis_count;
};

view_axes axes_of(view_kind v) {
  switch (v) {
    case view_kind::isometric:
      return {"isometric", "Isometric", {{1, 0, 0, "X"}, {0, 1, 0, "Y"}, {0, 0, 1, "Z"}}, 3};
    case view_kind::top:
      return {"top", "Top", {{1, 0, 0, "X"}, {0, 1, 0, "Y"}, {}}, 2};
    case view_kind::front:
      return {"front", "Front", {{1, 0, 0, "X"}, {0, 0, 1, "Z"}, {}}, 2};
    case view_kind::side:
      return {"side", "Right side", {{0, 1, 0, "Y"}, {0, 0, 1, "Z"}, {}}, 2};
  }
  return {};
}

// The axis arrows from a corner of the frame, and the origin where it
// falls inside the frame.
void put_bearings(picture_output& out, const sheet_content& c, const view_frame& f, const view_axes& a) {
  put_text(out, "<g class=\"bearings\" fill=\"none\" stroke=\"");
  put_text(out, ink);
  put_text(out, "\" stroke-width=\"1\">\n");
  // The isometric Y runs left: its arrows start further in.
  const double cx = f.x + (f.kind == view_kind::isometric ? 44 : 10), cy = f.y + f.height - 10;
  for (int k = 0; k < a.axis_count; ++k) {
    const view_point p = project(f.kind, a.axes[k].x, a.axes[k].y, a.axes[k].z);
    const double n = std::hypot(p.across, p.down);
    put_arrow(out, cx, cy, p.across / n, p.down / n, a.axes[k].label);
  }
  const sheet_point o = place(c.layout, f, 0, 0, 0);
  if (c.extents.records > 0 && o.x >= f.x && o.x <= f.x + f.width && o.y >= f.y && o.y <= f.y + f.height) {
    put_text(out, "<g class=\"origin\">");
    put_text(out, "<circle");
    put_attribute(out, "cx", o.x);
    put_attribute(out, "cy", o.y);
    put_text(out, " r=\"4\"/><path d=\"M");
    put_number(out, o.x - 7);
    put_text(out, " ");
    put_number(out, o.y);
    put_text(out, "h14M");
    put_number(out, o.x);
    put_text(out, " ");
    put_number(out, o.y - 7);
    put_text(out, "v14\"/></g>\n");
  }
  put_text(out, "</g>\n");
}

std::string style_colour(colour_rule r, int style) {
  if (r == colour_rule::by_colour_code) return style == 0 ? colour_of_odd_lines : colour_of_even_lines;
  return height_colours[static_cast<std::size_t>(style)];
}

std::string style_class(colour_rule r, int style) {
  if (r == colour_rule::by_colour_code) return style == 0 ? "colour-10" : "colour-5";
  return "height-" + std::to_string(style);
}

void put_view(picture_output& out, const sheet_content& c, std::size_t index) {
  const view_frame& f = c.layout.views[index];
  const view_axes a = axes_of(f.kind);
  put_text(out, "<g class=\"view\" id=\"");
  put_text(out, a.id);
  put_text(out, "\">\n<rect class=\"frame\"");
  put_attribute(out, "x", f.x);
  put_attribute(out, "y", f.y);
  put_attribute(out, "width", f.width);
  put_attribute(out, "height", f.height);
  put_text(out, " fill=\"none\" stroke=\"");
  put_text(out, frame_colour);
  put_text(out, "\"/>\n");
  put_label(out, f.x + 6, f.y + 16, "view-name", "", a.title);

  // The paths on their grid: whole cells, scaled to pixels by the group.
  const double cell = c.paths.cell();
  put_text(out, "<g class=\"tool-path\" fill=\"none\" stroke-linecap=\"round\" stroke-linejoin=\"round\"");
  put_attribute(out, "stroke-width", path_stroke / cell);
  put_text(out, " transform=\"translate(");
  put_number(out, f.x);
  put_text(out, " ");
  put_number(out, f.y);
  put_text(out, ") scale(");
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, cell);
  put_text(out, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
  put_text(out, ")\">\n");
  // The highest first, so that a move at clearance height never hides a
  // cut below it.
  for (int s = c.paths.styles() - 1; s >= 0; --s) {
    const path_track& t = c.paths.track(index, s);
    for (const std::string& d : t.data) {
      put_text(out, "<path class=\"");
      put_text(out, style_class(c.rule, s));
      put_text(out, "\" stroke=\"");
      put_text(out, style_colour(c.rule, s));
      put_text(out, "\" d=\"");
      put_text(out, d);
      put_text(out, "\"/>\n");
    }
  }
  put_text(out, "</g>\n");
  put_bearings(out, c, f, a);
  put_text(out, "</g>\n");
}

void put_caption(picture_output& out, const sheet_content& c) {
  const drawing_extents& e = c.extents;
  put_text(out, "<g id=\"caption\">\n");
  put_label(out, sheet_margin, caption_top + 14, "drawing-name", "", c.drawing_name);
  put_label(out, sheet_margin, caption_top + 34, "record-count", "",
            std::to_string(e.records) + (e.records == 1 ? " LINE record" : " LINE records"));
  std::string extents = "no extents: no LINE record";
  if (e.records > 0) {
    extents = "X " + coordinate(e.min_x) + " to " + coordinate(e.max_x) + ",  Y " + coordinate(e.min_y) +
              " to " + coordinate(e.max_y) + ",  Z " + coordinate(e.min_z) + " to " + coordinate(e.max_z);
  }
  put_label(out, sheet_margin, caption_top + 54, "extents", "", extents);
  put_text(out, "</g>\n");
}

// By height: a bar of the bands, the deepest on the left, with the Z of
// each band's edges. By colour code: the two codes.
void put_legend(picture_output& out, const sheet_content& c) {
  constexpr double bar_left = 740, bar_top = caption_top + 4, band_width = 60, bar_height = 14;
  put_text(out, "<g id=\"legend\">\n");
  if (c.rule == colour_rule::by_colour_code) {
    for (int s = 0; s < 2; ++s) {
      const double x = bar_left + 240 * s;
      put_text(out, "<rect");
      put_attribute(out, "x", x);
      put_attribute(out, "y", bar_top);
      put_attribute(out, "width", band_width);
      put_attribute(out, "height", bar_height);
      put_text(out, " fill=\"" + style_colour(c.rule, s) + "\"/>\n");
      put_label(out, x + band_width + 8, bar_top + 12, "legend-label", "",
                s == 0 ? "colour code 10" : "colour code 5");
    }
  } else {
    const double low = c.extents.min_z, high = c.extents.max_z;
    for (int s = 0; s < height_bands; ++s) {
      put_text(out, "<rect");
      put_attribute(out, "x", bar_left + band_width * s);
      put_attribute(out, "y", bar_top);
      put_attribute(out, "width", band_width);
      put_attribute(out, "height", bar_height);
      put_text(out, " fill=\"" + style_colour(c.rule, s) + "\"/>\n");
    }
    const int edges = high > low ? height_bands : 0;
    for (int k = 0; k <= edges; k += edges > 0 ? 2 : 1) {
      const double z = low + (high - low) * k / height_bands;
      put_label(out, bar_left + band_width * k, bar_top + bar_height + 14, "legend-label",
                k == 0 ? "start" : k == height_bands ? "end" : "middle", coordinate(static_cast<float>(z)));
    }
    put_label(out, bar_left - 10, bar_top + 12, "legend-label", "end", "Z");
  }
  put_text(out, "</g>\n");
}

bool is_xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The length of the valid UTF-8 sequence at the front of t, 0 if none, and
// its code point.
std::size_t utf8_sequence(std::string_view t, std::uint32_t& c) {
  const auto b = static_cast<unsigned char>(t[0]);
  std::size_t n;
  if (b < 0x80) {
    c = b;
    return 1;
  }
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, c = b & 0x07;
  } else {
    return 0;
  }
  if (t.size() < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(t[k]);
    if ((d & 0xC0) != 0x80) return 0;
    c = (c << 6) | (d & 0x3F);
  }
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string xml_text(std::string_view raw) {
  std::string t;
  while (!raw.empty()) {
    std::uint32_t c = 0;
    const std::size_t n = utf8_sequence(raw, c);
    if (n == 0 || !is_xml_char(c)) {
      t += "\xEF\xBF\xBD";
      raw.remove_prefix(n == 0 ? 1 : n);
      continue;
    }
    switch (c) {
      case '&': t += "&amp;"; break;
      case '<': t += "&lt;"; break;
      case '>': t += "&gt;"; break;
      case '"': t += "&quot;"; break;
      case '\'': t += "&apos;"; break;
      default: t.append(raw.substr(0, n));
    }
    raw.remove_prefix(n);
  }
  return t;
}

void put_text(picture_output& out, std::string_view t) {
  // A long piece, such as a path's data, goes out without a copy.
  if (out.file.valid() && t.size() >= write_block) {
    flush_output(out);
    out.text = t;
    flush_output(out);
    return;
  }
  out.text += t;
  if (out.file.valid() && out.text.size() >= write_block) flush_output(out);
}

os::write_outcome flush_output(picture_output& out) {
  if (!out.file.valid()) return out.outcome;
  if (out.outcome == os::write_outcome::ok && !out.text.empty() &&
      !os::write_all(out.file, out.text.data(), out.text.size())) {
    out.outcome = os::write_outcome::failed;
    out.error = os::last_error();
  }
  out.text.clear();
  return out.outcome;
}

void write_svg(const sheet_content& c, picture_output& out) {
  put_text(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
  put_text(out, "<svg xmlns=\"http://www.w3.org/2000/svg\"");
  put_text(out, " width=\"" + std::to_string(static_cast<int>(sheet_width)) + "\" height=\"" +
                    std::to_string(static_cast<int>(sheet_height)) + "\" viewBox=\"0 0 " +
                    std::to_string(static_cast<int>(sheet_width)) + " " +
                    std::to_string(static_cast<int>(sheet_height)) + "\"");
  put_text(out, " font-family=\"sans-serif\" font-size=\"13\">\n");
  put_text(out, "<title>");
  put_text(out, xml_text(c.drawing_name));
  put_text(out, "</title>\n");
  // A white ground, so that the lines read in a viewer with a dark page.
  put_text(out, "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n");
  put_text(out, "<g fill=\"");
  put_text(out, ink);
  put_text(out, "\">\n");
  for (std::size_t k = 0; k < c.layout.views.size(); ++k) put_view(out, c, k);
  put_caption(out, c);
  put_legend(out, c);
  put_text(out, "</g>\n</svg>\n");
}
