// The picture: the isometric view, the fit into the picture, and the
// checked writing of its text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <numbers>
#include <string>

#include "preview/svg_picture.h"
#include "xml_check.h"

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

wireframe segments(std::initializer_list<line_segment> list) { return {std::vector<line_segment>(list)}; }

TEST(Fit, LongerSideFillsThePictureInsideTheMargin) {
  struct {
    wireframe w;
    double width, height;
    const char* why;
  } const cases[] = {
      {segments({{0, 0, 0, 0, 0, 10, colour_code::odd_line}}), 40, 800, "a vertical move: tall"},
      {segments({{0, 0, 0, 10, -10, 0, colour_code::odd_line}}), 800, 40, "across the view: flat"},
      {segments({{5, 5, 5, 5, 5, 5, colour_code::even_line}}), 40, 40, "one point: the margin only"},
      {{}, 40, 40, "no record: the margin only"},
      {segments({{1e20f, 0, 0, 1e20f, 0, 1, colour_code::odd_line}}), 40, 800,
       "far from the origin, a small extent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const picture_fit fit = fit_picture(c.w);
    EXPECT_EQ(fit.width, c.width);
    EXPECT_EQ(fit.height, c.height);
  }
}

// Every end of every segment lands inside the margin, and the view is
// centred: the margins on opposite sides are equal.
TEST(Fit, EveryPointInsideTheMarginAndCentred) {
  const wireframe w = segments({
      {0, 0, 0, 20, 0, -1, colour_code::odd_line},
      {20, 0, -1, 20, 10, -1, colour_code::even_line},
      {20, 10, -1, -3, 7, 5, colour_code::odd_line},
  });
  const picture_fit fit = fit_picture(w);
  double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
  for (const line_segment& s : w.segments) {
    for (picture_point p : {place(fit, s.x1, s.y1, s.z1), place(fit, s.x2, s.y2, s.z2)}) {
      left = std::min(left, p.x);
      right = std::max(right, p.x);
      top = std::min(top, p.y);
      bottom = std::max(bottom, p.y);
    }
  }
  EXPECT_NEAR(std::max(right - left, bottom - top), longest_side, 1e-9);
  EXPECT_NEAR(left, fit.width - right, 1e-9);
  EXPECT_NEAR(top, fit.height - bottom, 1e-9);
  EXPECT_GE(std::min(left, top), picture_margin);
  EXPECT_LT(std::max(left, top), picture_margin + 1);  // less than a pixel of rounding
}

TEST(Svg, EmptyWireframeIsAValidEmptyPicture) {
  picture_output out;
  write_svg({}, out);
  const xml_parse x = parse_xml(out.text);
  ASSERT_TRUE(x.root) << x.error;
  EXPECT_EQ(x.root->name, "svg");
  EXPECT_EQ(x.root->attribute("xmlns"), "http://www.w3.org/2000/svg");
  EXPECT_EQ(x.root->attribute("viewBox"), "0 0 40 40");
  EXPECT_EQ(out.text.find("<polyline"), std::string::npos);
}

// A picture far larger than one block reaches the file whole.
TEST(Output, FileGetsEveryByteInBlocks) {
  const int fd = memfd_create("picture", 0);
  ASSERT_GE(fd, 0);
  wireframe w;
  for (int k = 0; k < 20000; ++k) {
    const float v = static_cast<float>(k);
    w.segments.push_back({v, 0, 0, v, 1, 0, k % 2 ? colour_code::odd_line : colour_code::even_line});
  }
  picture_output in_memory;
  write_svg(w, in_memory);
  picture_output to_file;
  to_file.fd = fd;
  write_svg(w, to_file);
  EXPECT_LT(to_file.text.size(), in_memory.text.size());  // written out as it went
  ASSERT_EQ(flush_output(to_file), write_outcome::written);
  EXPECT_TRUE(to_file.text.empty());
  std::string on_disk(in_memory.text.size() + 1, '\0');
  EXPECT_EQ(pread(fd, on_disk.data(), on_disk.size(), 0), static_cast<ssize_t>(in_memory.text.size()));
  on_disk.resize(in_memory.text.size());
  EXPECT_EQ(on_disk, in_memory.text);
  close(fd);
}

// A full disk is told by errno, and the text held stays bounded while the
// rest of the picture is still put.
TEST(Output, FullDeviceFailsAndHoldsNothing) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  picture_output out;
  out.fd = fd;
  std::size_t most_held = 0;
  const std::string chunk(1000, 'x');
  for (int k = 0; k < 1000; ++k) {
    put_text(out, chunk);
    most_held = std::max(most_held, out.text.size());
  }
  EXPECT_EQ(flush_output(out), write_outcome::failed);
  EXPECT_EQ(out.error, ENOSPC);
  EXPECT_LT(most_held, 70000u);
  close(fd);
}

}  // namespace
