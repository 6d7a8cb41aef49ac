// Reading a sheet back: XML, the group transforms, the path data.
#include "sheet_reader.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "xml_check.h"

namespace {

// Text without a readable number gives NAN, because from_chars leaves v untouched when it fails; a
// missing attribute, passed in as "", ends the same way. What follows the number is ignored:
// "12px" reads as 12.
double number(std::string_view t) {
  double v = NAN;
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v;
}

// Counts e itself as well, so a leaf gives 1 and an element with two leaves gives 3.
std::size_t count_elements(const xml_element& e) {
  std::size_t n = 1;
  for (const xml_element& c : e.children) n += count_elements(c);
  return n;
}

// "translate(X Y) scale(S)", the only transform the picture uses.
bool parse_transform(const std::string& t, double& tx, double& ty, double& s) {
  // The outputs start as the identity, so a group without a transform leaves its points where they
  // are.
  tx = ty = 0;
  s = 1;
  if (t.empty()) return true;
  // For "translate(3 4) scale(2)" a is 0, b is 13 and e is 22: the pair is the 3 characters from
  // 10, "3 4", and the scale the single one from 21, "2".
  const std::size_t a = t.find("translate("), b = t.find(") scale("), e = t.rfind(')');
  if (a != 0 || b == std::string::npos || e != t.size() - 1) return false;
  const std::string pair = t.substr(10, b - 10);
  const std::size_t blank = pair.find(' ');
  if (blank == std::string::npos) return false;
  tx = number(pair.substr(0, blank));
  ty = number(pair.substr(blank + 1));
  s = number(t.substr(b + 8, e - b - 8));
  // number() reports unreadable text only as NAN, so this is where a bad number becomes a refusal.
  return std::isfinite(tx) && std::isfinite(ty) && std::isfinite(s);
}

// Goes depth first, so the labels come in document order; the text of e itself is not taken.
void collect_labels(const xml_element& e, std::vector<std::string>& labels) {
  for (const xml_element& c : e.children) {
    if (c.name == "text") labels.push_back(c.text);
    collect_labels(c, labels);
  }
}

}  // namespace

// Walks the data once, keeping the current point in x and y. "m1 2 3 4 5 6" gives one subpath, (1,
// 2), (4, 6), (9, 12). Empty data succeeds with no subpath. Points are appended to out, which must
// come in empty; after a false return it may hold the part already read.
bool parse_path_data(std::string_view d, std::vector<subpath>& out) {
  std::size_t at = 0;
  char command = 0;
  bool first_pair_of_command = true;
  double x = 0, y = 0;
  auto skip = [&] {
    while (at < d.size() && (d[at] == ' ' || d[at] == ',' || d[at] == '\n')) ++at;
  };
  auto read_number = [&](double& v) {
    // from_chars doesn't pass over blanks itself. It stops at the first character that can't
    // belong to the number, so "1-2" reads as 1 and then -2 without a separator.
    skip();
    const auto r = std::from_chars(d.data() + at, d.data() + d.size(), v);
    if (r.ec != std::errc()) return false;
    at = static_cast<std::size_t>(r.ptr - d.data());
    return true;
  };
  for (;;) {
    skip();
    if (at == d.size()) return true;
    // The cast is needed: isalpha is undefined for a negative char.
    if (std::isalpha(static_cast<unsigned char>(d[at]))) {
      command = d[at++];
      if (command != 'm' && command != 'M' && command != 'l' && command != 'L') return false;
      first_pair_of_command = true;
    } else if (command == 0) {
      return false;
    }
    double a = 0, b = 0;
    if (!read_number(a) || !read_number(b)) return false;
    // The first move is absolute even when written as "m". A later "m" counts from the last point:
    // after (3, 1), "m5 5" starts a subpath at (8, 6).
    const bool relative = (command == 'm' || command == 'l') && !(command == 'm' && out.empty());
    if (relative) {
      x += a;
      y += b;
    } else {
      x = a;
      y = b;
    }
    if ((command == 'm' || command == 'M') && first_pair_of_command) {
      out.push_back({{x, y}});
    } else {
      // A line needs a subpath to continue, so data that opens with "l" or "L" is refused.
      if (out.empty()) return false;
      out.back().emplace_back(x, y);
    }
    // The pairs after a move are lines of its kind.
    if (command == 'm') command = 'l';
    if (command == 'M') command = 'L';
    first_pair_of_command = false;
  }
}

std::size_t drawn_view::segments() const {
  std::size_t n = 0;
  for (const drawn_path& p : paths) {
    // A subpath of n points has n - 1 lines. parse_path_data creates each with its move point, so
    // the size is at least 1 and the subtraction can't wrap; a lone move counts 0.
    for (const subpath& s : p.subpaths) n += s.size() - 1;
  }
  return n;
}

bool drawn_view::holds_its_paths() const {
  for (const drawn_path& p : paths) {
    for (const subpath& s : p.subpaths) {
      for (const auto& [px, py] : s) {
        // Points on the frame's edge count as inside. The points alone are tested, not the width
        // of the stroke.
        if (px < x || px > x + width || py < y || py > y + height) return false;
      }
    }
  }
  return true;
}

// The pointer goes into views, so it holds only until that vector changes or the sheet is gone.
const drawn_view* drawn_sheet::view(std::string_view id) const {
  for (const drawn_view& v : views) {
    if (v.id == id) return &v;
  }
  return nullptr;
}

// Fills the sheet while checking it and stops at the first failure, leaving what was read so far.
// Views and labels are appended, so each call needs a fresh sheet.
testing::AssertionResult read_sheet(const std::string& svg, drawn_sheet& sheet) {
  const xml_parse x = parse_xml(svg);
  if (!x.root) return testing::AssertionFailure() << "not well-formed XML: " << x.error;
  const xml_element& root = *x.root;
  if (root.name != "svg" || root.attribute("xmlns") != "http://www.w3.org/2000/svg") {
    return testing::AssertionFailure() << "the root is not an SVG element";
  }
  sheet.elements = count_elements(root);
  sheet.width = number(root.attribute("width").value_or(""));
  sheet.height = number(root.attribute("height").value_or(""));
  // Compared as text, not as numbers: a width of "1240" and a height of "760" need exactly "0 0
  // 1240 760".
  if (root.attribute("viewBox") != "0 0 " + *root.attribute("width") + " " + *root.attribute("height")) {
    return testing::AssertionFailure() << "the view box is not the picture";
  }
  const auto outer = root.all("g");
  if (outer.size() != 1) return testing::AssertionFailure() << outer.size() << " outer groups";
  for (const xml_element* g : outer[0]->all("g")) {
    const std::string id = g->attribute("id").value_or("");
    if (id == "caption") {
      collect_labels(*g, sheet.caption);
      continue;
    }
    if (id == "legend") {
      collect_labels(*g, sheet.legend);
      for (const xml_element* r : g->all("rect")) sheet.legend_fills.push_back(r->attribute("fill").value_or(""));
      continue;
    }
    if (g->attribute("class") != "view") return testing::AssertionFailure() << "a group " << id;
    drawn_view v;
    v.id = id;
    const auto frames = g->all("rect");
    if (frames.size() != 1 || frames[0]->attribute("class") != "frame") {
      return testing::AssertionFailure() << "view " << id << " has no frame";
    }
    v.x = number(frames[0]->attribute("x").value_or(""));
    v.y = number(frames[0]->attribute("y").value_or(""));
    v.width = number(frames[0]->attribute("width").value_or(""));
    v.height = number(frames[0]->attribute("height").value_or(""));
    for (const xml_element& part : g->children) {
      // Parts are told apart by class, and other classes are passed over, as is the frame, already
      // read above.
      if (part.attribute("class") == "tool-path") {
        double tx, ty, s;
        if (!parse_transform(part.attribute("transform").value_or(""), tx, ty, s)) {
          return testing::AssertionFailure() << "view " << id << ": a transform not understood";
        }
        v.stroke_text = part.attribute("stroke-width").value_or("");
        // The width is written in the group's units, so the scale applies to it too: 0.5 under
        // scale(4) is 2 pixels.
        v.stroke_pixels = number(v.stroke_text) * s;
        for (const xml_element& e : part.children) {
          if (e.name != "path") return testing::AssertionFailure() << "a " << e.name << " among the paths";
          drawn_path p;
          p.cls = e.attribute("class").value_or("");
          p.stroke = e.attribute("stroke").value_or("");
          if (!parse_path_data(e.attribute("d").value_or(""), p.subpaths)) {
            return testing::AssertionFailure() << "view " << id << ": path data not understood";
          }
          // Scale first, then shift: with tx 100 and s 2, an x of 5 lands at 110. Afterwards the
          // points are in the same units as the frame, which holds_its_paths relies on.
          for (subpath& sp : p.subpaths) {
            for (auto& [px, py] : sp) {
              px = tx + px * s;
              py = ty + py * s;
            }
          }
          v.paths.push_back(std::move(p));
        }
      } else if (part.attribute("class") == "tool-path-raster") {
        const std::string href = part.attribute("xlink:href").value_or("");
        const std::string prefix = "data:image/png;base64,";
        if (part.name != "image" || !href.starts_with(prefix)) {
          return testing::AssertionFailure() << "view " << id << ": a raster that is no PNG image";
        }
        std::string png;
        if (!from_base64(std::string_view(href).substr(prefix.size()), png)) {
          return testing::AssertionFailure() << "view " << id << ": bad base64";
        }
        indexed_image image;
        if (testing::AssertionResult r = read_png(png, image); !r) return r;
        v.raster = std::move(image);
        v.raster_x = number(part.attribute("x").value_or(""));
        v.raster_y = number(part.attribute("y").value_or(""));
        v.raster_width = number(part.attribute("width").value_or(""));
        v.raster_height = number(part.attribute("height").value_or(""));
        // One image pixel must cover one sheet pixel. A missing width or height is NAN, which
        // equals nothing, so it fails here too.
        if (v.raster_width != static_cast<double>(v.raster->width) ||
            v.raster_height != static_cast<double>(v.raster->height)) {
          return testing::AssertionFailure() << "view " << id << ": a raster not a pixel to a pixel";
        }
      } else if (part.attribute("class") == "one-point") {
        v.marker = sheet_xy{number(part.attribute("cx").value_or("")), number(part.attribute("cy").value_or(""))};
        v.marker_stroke = part.attribute("stroke").value_or("");
        v.marker_radius = number(part.attribute("r").value_or(""));
      } else if (part.attribute("class") == "bearings") {
        for (const xml_element& e : part.children) {
          if (e.name == "text") v.axis_labels.push_back(e.text);
          if (e.attribute("class") == "origin") {
            const auto circles = e.all("circle");
            if (circles.size() != 1) return testing::AssertionFailure() << "an origin without its circle";
            v.has_origin = true;
            v.origin_x = number(circles[0]->attribute("cx").value_or(""));
            v.origin_y = number(circles[0]->attribute("cy").value_or(""));
          }
        }
      }
    }
    // Reached only when every part was understood, so a view that fails is never in the sheet.
    sheet.views.push_back(std::move(v));
  }
  return testing::AssertionSuccess();
}
