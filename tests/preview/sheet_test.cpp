// The sheet: the four projections, the fit of each view into its frame,
// the text that names a file, and the checked writing of the picture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <numbers>
#include <string>

#include "in_memory.h"
#include "preview/sheet.h"
#include "os/file.h"
#include "preview/svg_picture.h"
#include "preview/svg_text.h"
#include "sheet_reader.h"

namespace {

double length(view_point p) { return std::hypot(p.across, p.down); }
// Angle above the horizontal, in degrees, counter-clockwise as on paper.
double angle(view_point p) { return std::atan2(-p.down, p.across) * 180 / std::numbers::pi; }

TEST(IsometricView, AxesAtOneHundredTwentyDegreesOfEqualLength) {
  struct {
    float x, y, z;
    double degrees;
    const char* why;
  } const axes[] = {
      {1, 0, 0, 30, "X to the right and up"},
      {0, 1, 0, 150, "Y to the left and up"},
      {0, 0, 1, 90, "Z straight up"},
      {0, 0, -1, -90, "a plunge straight down"},
  };
  const double unit = length(isometric_view(1, 0, 0));
  for (const auto& a : axes) {
    SCOPED_TRACE(a.why);
    const view_point p = isometric_view(a.x, a.y, a.z);
    EXPECT_NEAR(angle(p), a.degrees, 1e-9);
    EXPECT_NEAR(length(p), unit, 1e-12);
  }
  const view_point origin = isometric_view(0, 0, 0);
  EXPECT_EQ(origin.across, 0);
  EXPECT_EQ(origin.down, 0);
}

// The viewer stands in front, to the left and above, looking along
// (1, 1, -1): a point and the point one step nearer the viewer fall together.
TEST(IsometricView, ViewerLooksAlongTheSpaceDiagonal) {
  const view_point a = isometric_view(3, 4, 5);
  const view_point b = isometric_view(2, 3, 6);
  EXPECT_NEAR(a.across, b.across, 1e-12);
  EXPECT_NEAR(a.down, b.down, 1e-12);
}

TEST(OrthographicViews, EachAxisWhereTheViewPutsIt) {
  struct {
    view_kind view;
    double x, y, z;
    double degrees;  // on the picture; NAN: the axis points at the viewer
    const char* why;
  } const cases[] = {
      {view_kind::top, 1, 0, 0, 0, "top: X right"},
      {view_kind::top, 0, 1, 0, 90, "top: Y up"},
      {view_kind::top, 0, 0, 1, NAN, "top: Z towards the viewer"},
      {view_kind::front, 1, 0, 0, 0, "front: X right"},
      {view_kind::front, 0, 0, 1, 90, "front: Z up"},
      {view_kind::front, 0, 1, 0, NAN, "front: Y away from the viewer"},
      {view_kind::side, 0, 1, 0, 0, "right side: Y right"},
      {view_kind::side, 0, 0, 1, 90, "right side: Z up"},
      {view_kind::side, 1, 0, 0, NAN, "right side: X towards the viewer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const view_point p = project(c.view, c.x, c.y, c.z);
    if (std::isnan(c.degrees)) {
      EXPECT_EQ(length(p), 0);
    } else {
      EXPECT_NEAR(angle(p), c.degrees, 1e-12);
      EXPECT_NEAR(length(p), 1, 1e-12);
    }
  }
}

wireframe segments(std::initializer_list<line_segment> list) { return wireframe(std::vector<line_segment>(list)); }

constexpr colour_code red = colour_code::odd_line;

// For drawings of every shape: every end of every record lands inside its
// view's frame, clear of the padding; the isometric view's longer side is
// its full size and centred; the other three share one scale and fill the
// area in at least one direction; the frames keep apart.
TEST(Layout, EveryViewFitsItsFrame) {
  const struct {
    wireframe w;
    const char* why;
  } cases[] = {
      {segments({{0, 0, 0, 20, 0, -1, red}, {20, 0, -1, 20, 10, -1, red}, {20, 10, -1, -3, 7, 5, red}}),
       "a small solid"},
      {segments({{0, 0, 0, 0, 0, 10, red}}), "a vertical move: tall"},
      {segments({{0, 0, 0, 10, -10, 0, red}}), "across the isometric view: flat"},
      {segments({{0, 0, 0, 400, 3, 0, red}}), "long and narrow"},
      {segments({{0, 0, 0, 0.001f, 0, 0, red}}), "a thousandth"},
      {segments({{1e20f, 0, 0, 1e20f, 0, 1, red}}), "far from the origin, a small extent"},
      {segments({{123456.789f, -1000, 5, 123556.789f, -950, -20, red}}), "far from the origin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    drawing_extents e;
    for (const line_segment& s : c.w.segments) e.take(s);
    const sheet_layout layout = lay_out_sheet(e);
    for (const view_frame& f : layout.views) {
      SCOPED_TRACE(static_cast<int>(f.kind));
      const double padding = f.kind == view_kind::isometric ? (isometric_frame - isometric_side) / 2 : ortho_padding;
      double left = 1e300, right = -1e300, top = 1e300, bottom = -1e300;
      for (const line_segment& s : c.w.segments) {
        for (const sheet_point p : {place(layout, f, s.x1, s.y1, s.z1), place(layout, f, s.x2, s.y2, s.z2)}) {
          left = std::min(left, p.x);
          right = std::max(right, p.x);
          top = std::min(top, p.y);
          bottom = std::max(bottom, p.y);
        }
      }
      EXPECT_GE(left, f.x + padding - 1e-6);
      EXPECT_LE(right, f.x + f.width - padding + 1e-6);
      EXPECT_GE(top, f.y + padding - 1e-6);
      EXPECT_LE(bottom, f.y + f.height - padding + 1e-6);
      EXPECT_NEAR(left - f.x, f.x + f.width - right, 1e-6);  // centred
      EXPECT_NEAR(top - f.y, f.y + f.height - bottom, 1e-6);
      if (f.kind == view_kind::isometric) {
        EXPECT_NEAR(std::max(right - left, bottom - top), isometric_side, 1e-6);
      } else {
        EXPECT_EQ(f.scale, layout.views[1].scale);
        EXPECT_GE(f.x, ortho_left);
        EXPECT_LE(f.x + f.width, ortho_left + ortho_width + 1e-6);
        EXPECT_LE(f.y + f.height, sheet_margin + ortho_height + 1e-6);
      }
    }
    const view_frame &top = layout.views[1], &front = layout.views[2], &side = layout.views[3];
    // Equal but for the last bit, which the x87's wider sums may round apart.
    EXPECT_DOUBLE_EQ(front.y, top.y + top.height + ortho_gap);
    EXPECT_DOUBLE_EQ(side.x, front.x + front.width + ortho_gap);
    EXPECT_EQ(side.y, front.y);
    const bool fills_across = std::abs(side.x + side.width - (ortho_left + ortho_width)) < 1e-6;
    const bool fills_down = std::abs(front.y + front.height - (sheet_margin + ortho_height)) < 1e-6;
    EXPECT_TRUE(fills_across || fills_down);
  }
}

// Pictures used to come out a pixel wider than promised when the drawing's
// width in pixels was a hair over a whole number; the sheet is now one size.
TEST(Layout, PictureIsAlwaysTheSheetSize) {
  const wireframe cases[] = {
      {},
      segments({{5, 5, 5, 5, 5, 5, red}}),
      segments({{0, 0, 0, 80, 50, -6.2f, red}}),
      segments({{0, 0, 0, 0.1f, 0.2f, 0.3f, red}}),
  };
  for (const wireframe& w : cases) {
    const in_memory_picture p = draw_in_memory(w);
    drawn_sheet sheet;
    ASSERT_TRUE(read_sheet(p.svg, sheet));
    EXPECT_EQ(sheet.width, 1240);
    EXPECT_EQ(sheet.height, 760);
    EXPECT_EQ(sheet.width, sheet_width);
    EXPECT_EQ(sheet.height, sheet_height);
  }
}

TEST(XmlText, SpecialCharactersAndBadBytes) {
  const struct {
    std::string raw, text;
    const char* why;
  } cases[] = {
      {"part.cdl", "part.cdl", "plain"},
      {"a&b<c>\"'.cdl", "a&amp;b&lt;c&gt;&quot;&apos;.cdl", "the five special characters"},
      {"pi\xc3\xa8" "ce.cdl", "pi\xc3\xa8" "ce.cdl", "valid UTF-8 kept"},
      {"\xe8t\xe9.cdl", "\xEF\xBF\xBDt\xEF\xBF\xBD.cdl", "Latin-1 bytes are not UTF-8"},
      {"a\x01" "b", "a\xEF\xBF\xBD" "b", "a control character, not allowed in XML"},
      {"\xed\xa0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "an encoded surrogate"},
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD", "an overlong form"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(xml_text(c.raw), c.text);
  }
}

// A picture far larger than the writer's buffer reaches the file whole.
TEST(Output, FileGetsEveryByte) {
  const int fd = memfd_create("picture", 0);
  ASSERT_GE(fd, 0);
  wireframe w;
  // Jumps all over the drawing: every record turns, so every one is kept.
  float x = 0, y = 0;
  for (std::int64_t k = 1; k <= 60000; ++k) {
    const auto nx = static_cast<float>(k * 7919 % 1009), ny = static_cast<float>(k * 104729 % 1013);
    w.segments.push_back({x, y, 0, nx, ny, 0, k % 2 ? colour_code::odd_line : colour_code::even_line});
    x = nx;
    y = ny;
  }
  const in_memory_picture p = draw_in_memory(w);
  ASSERT_GT(p.svg.size(), drawing_buffer_size);
  drawing_file to_file(os::handle{fd});
  write_svg({"drawing.cdl", p.extents, p.layout, *p.paths, colour_rule::by_height}, to_file);
  ASSERT_EQ(to_file.finish(), os::write_outcome::ok);
  std::string on_disk(p.svg.size() + 1, '\0');
  EXPECT_EQ(pread(fd, on_disk.data(), on_disk.size(), 0), static_cast<ssize_t>(p.svg.size()));
  on_disk.resize(p.svg.size());
  EXPECT_TRUE(on_disk == p.svg);  // not shown: both are megabytes
  close(fd);
}

// A full disk is told by errno.
TEST(Output, FullDeviceFails) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const in_memory_picture p = draw_in_memory(segments({{0, 0, 0, 80, 50, -6.2f, red}}));
  drawing_file out(os::handle{fd});
  write_svg({"drawing.cdl", p.extents, p.layout, *p.paths, colour_rule::by_height}, out);
  EXPECT_EQ(out.finish(), os::write_outcome::failed);
  EXPECT_EQ(os::last_error(), ENOSPC);
  close(fd);
}

}  // namespace
