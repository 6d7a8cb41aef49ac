// The tool paths: records joined into paths, moves where the path jumps,
// detail finer than the picture merged, and a picture whose size is bounded
// whatever the drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "in_memory.h"
#include "sheet_reader.h"

namespace {

constexpr colour_code red = colour_code::odd_line;
constexpr colour_code blue = colour_code::even_line;

struct pen {
  wireframe w;
  float x = 0, y = 0, z = 0;
  colour_code colour = red;
  // A record from where the pen is, as nc2cdl writes one per NC line.
  void to(float nx, float ny, float nz) {
    w.segments.push_back({x, y, z, nx, ny, nz, colour});
    x = nx;
    y = ny;
    z = nz;
  }
  void jump(float nx, float ny, float nz) { x = nx, y = ny, z = nz; }
};

drawn_sheet sheet_of(const wireframe& w, colour_rule rule = colour_rule::by_height, double cell = 0.25) {
  drawn_sheet s;
  const in_memory_picture p = draw_in_memory(w, rule, cell);
  EXPECT_TRUE(read_sheet(p.svg, s));
  return s;
}

TEST(Join, ConsecutiveRecordsOfOneStyleAreOnePath) {
  pen p;
  for (auto [x, y] : {std::pair{10.f, 0.f}, {10.f, 10.f}, {0.f, 10.f}, {0.f, 0.f}}) {
    p.to(x, y, 0);
    p.colour = p.colour == red ? blue : red;  // nc2cdl's codes alternate line by line
  }
  const drawn_sheet s = sheet_of(p.w);
  ASSERT_EQ(s.views.size(), 4u);
  for (const char* id : {"isometric", "top"}) {
    SCOPED_TRACE(id);
    const drawn_view& v = *s.view(id);
    ASSERT_EQ(v.paths.size(), 1u);
    ASSERT_EQ(v.paths[0].subpaths.size(), 1u);
    const subpath& sp = v.paths[0].subpaths[0];
    ASSERT_EQ(sp.size(), 5u);  // the four corners and back
    EXPECT_EQ(sp.front(), sp.back());
  }
  // The top view shows the square as it is: a side of 10 in the view's scale.
  const subpath& top = s.view("top")->paths[0].subpaths[0];
  EXPECT_NEAR(top[1].first - top[0].first, top[1].second - top[2].second, 0.25);
  EXPECT_GT(top[1].first - top[0].first, 50);
}

TEST(Join, ByColourCodeEachCodeIsAPathOfItsOwn) {
  pen p;
  for (int k = 1; k <= 6; ++k) {
    p.to(static_cast<float>(k), static_cast<float>(k % 2), 0);
    p.colour = p.colour == red ? blue : red;
  }
  const drawn_sheet s = sheet_of(p.w, colour_rule::by_colour_code);
  const drawn_view& top = *s.view("top");
  ASSERT_EQ(top.paths.size(), 2u);
  for (const drawn_path& path : top.paths) {
    EXPECT_TRUE(path.cls == "colour-10" || path.cls == "colour-5") << path.cls;
    EXPECT_EQ(path.stroke, path.cls == "colour-10" ? "#c8102e" : "#0057b8");
    EXPECT_EQ(path.subpaths.size(), 3u);  // every other record: each one a jump from the last
  }
}

TEST(Join, AJumpIsAMoveInTheSamePath) {
  pen p;
  p.to(10, 0, 0);
  p.to(10, 10, 0);
  p.jump(50, 50, 0);  // a drawing edited by hand: the next record starts elsewhere
  p.to(60, 50, 0);
  p.to(60, 60, 0);
  const drawn_sheet s = sheet_of(p.w);
  for (const drawn_view& v : s.views) {
    SCOPED_TRACE(v.id);
    ASSERT_EQ(v.paths.size(), 1u);
    ASSERT_EQ(v.paths[0].subpaths.size(), 2u);
    // Seen from the front or the side, the moves along one axis are dots.
    EXPECT_EQ(v.segments(), v.id == "isometric" || v.id == "top" ? 4u : 2u);
    EXPECT_TRUE(v.holds_its_paths());
  }
}

// By height, a record takes the band of its lower end; the deepest band is
// the legend's first colour and the highest its last.
TEST(Join, ColourByHeight) {
  pen p;
  p.jump(0, 0, 10);
  p.to(50, 0, 10);   // a rapid at clearance height
  p.to(50, 0, -10);  // the plunge: part of the cut
  p.to(0, 0, -10);   // the cut
  const drawn_sheet s = sheet_of(p.w);
  const drawn_view& front = *s.view("front");
  ASSERT_EQ(front.paths.size(), 2u);
  ASSERT_EQ(s.legend_fills.size(), 8u);
  // The highest is drawn first, so that it never hides a cut.
  EXPECT_EQ(front.paths[0].cls, "height-7");
  EXPECT_EQ(front.paths[0].stroke, s.legend_fills.back());
  EXPECT_EQ(front.paths[0].subpaths[0].size(), 2u);
  EXPECT_EQ(front.paths[1].cls, "height-0");
  EXPECT_EQ(front.paths[1].stroke, s.legend_fills.front());
  ASSERT_EQ(front.paths[1].subpaths.size(), 1u);
  EXPECT_EQ(front.paths[1].subpaths[0].size(), 3u);  // plunge and cut, joined
  EXPECT_EQ(s.legend.front(), "-10.000");
  EXPECT_EQ(s.legend[s.legend.size() - 2], "10.000");
}

double distance_to_line(sheet_xy p, sheet_xy a, sheet_xy b) {
  const double dx = b.first - a.first, dy = b.second - a.second;
  return std::abs((p.first - a.first) * dy - (p.second - a.second) * dx) / std::hypot(dx, dy);
}

TEST(Merge, DetailFinerThanThePictureIsMerged) {
  // A hundred thousand tiny records along a line: one straight segment.
  pen line;
  for (int k = 1; k <= 100000; ++k) line.to(static_cast<float>(k) * 0.001f, 0, 0);
  // The same line with a wobble of a micrometre, far below a pixel.
  pen wobble;
  for (int k = 1; k <= 100000; ++k) {
    wobble.to(static_cast<float>(k) * 0.001f, static_cast<float>(k % 2) * 0.001f, 0);
  }
  for (const pen* p : {&line, &wobble}) {
    const drawn_sheet s = sheet_of(p->w);
    for (const drawn_view& v : s.views) {
      SCOPED_TRACE(v.id);
      if (v.id == "side") continue;  // the line is seen end on there
      EXPECT_EQ(v.segments(), 1u);
    }
  }
}

// A circle in 3600 records keeps its shape: fewer points than records, and
// every point kept within a quarter pixel of the circle's own points.
TEST(Merge, CurvesKeepTheirShape) {
  pen p;
  constexpr int steps = 3600;
  const auto at = [](int k) {
    const double a = 2 * std::numbers::pi * k / steps;
    return std::pair{static_cast<float>(50 * std::cos(a)), static_cast<float>(50 * std::sin(a))};
  };
  p.jump(at(0).first, at(0).second, 0);
  for (int k = 1; k <= steps; ++k) p.to(at(k).first, at(k).second, 0);
  const in_memory_picture picture = draw_in_memory(p.w);
  drawn_sheet s;
  ASSERT_TRUE(read_sheet(picture.svg, s));
  const drawn_view& top = *s.view("top");
  ASSERT_EQ(top.paths.size(), 1u);
  ASSERT_EQ(top.paths[0].subpaths.size(), 1u);
  const subpath& sp = top.paths[0].subpaths[0];
  EXPECT_LT(sp.size(), 700u);
  EXPECT_GT(sp.size(), 30u);
  // Every record's end is near the polyline drawn.
  const view_frame& f = picture.layout.views[1];
  for (int k = 0; k < steps; ++k) {
    const sheet_point q = place(picture.layout, f, at(k).first, at(k).second, 0);
    double nearest = 1e9;
    for (std::size_t j = 1; j < sp.size(); ++j) {
      const double t = distance_to_line({q.x, q.y}, sp[j - 1], sp[j]);
      const double ends = std::min(std::hypot(q.x - sp[j].first, q.y - sp[j].second),
                                   std::hypot(q.x - sp[j - 1].first, q.y - sp[j - 1].second));
      const double along = ((q.x - sp[j - 1].first) * (sp[j].first - sp[j - 1].first) +
                            (q.y - sp[j - 1].second) * (sp[j].second - sp[j - 1].second));
      const double len2 = std::pow(sp[j].first - sp[j - 1].first, 2) + std::pow(sp[j].second - sp[j - 1].second, 2);
      nearest = std::min(nearest, along >= 0 && along <= len2 ? t : ends);
    }
    ASSERT_LT(nearest, 0.3) << "record " << k;
  }
}

// A move within one cell of the grid, a plunge seen from above say, is a
// dot: a subpath of one point drawn to itself.
TEST(Merge, APlungeSeenFromAboveIsADot) {
  pen p;
  p.jump(0, 0, 5);
  p.to(0, 0, -5);
  p.to(0, 0, 5);
  p.jump(40, 30, 5);
  p.to(40, 30, -5);
  const drawn_sheet s = sheet_of(p.w);
  std::size_t dots = 0;
  for (const drawn_path& path : s.view("top")->paths) {
    for (const subpath& sp : path.subpaths) {
      ASSERT_EQ(sp.size(), 2u);
      EXPECT_EQ(sp[0], sp[1]);
      ++dots;
    }
  }
  EXPECT_EQ(dots, 2u);
}

// A path drawn over itself, as a repeated pass is, adds nothing.
TEST(Merge, RetracingCostsNothing) {
  pen once, often;
  for (pen* p : {&once, &often}) {
    for (int round = 0; round < (p == &once ? 1 : 1000); ++round) {
      for (auto [x, y] : {std::pair{10.f, 0.f}, {10.f, 10.f}, {0.f, 10.f}, {0.f, 0.f}}) p->to(x, y, 0);
    }
  }
  const in_memory_picture a = draw_in_memory(once.w), b = draw_in_memory(often.w);
  EXPECT_LE(b.paths->bytes(), a.paths->bytes() + 16);
}

// Long jumps all over the drawing merge nowhere: the budget stops the
// paths, and a coarser grid is what fits.
TEST(Budget, TooMuchForTheBudgetAsksForACoarserGrid) {
  pen p;
  std::uint64_t r = 1;
  for (int k = 0; k < 20000; ++k) {
    r = r * 6364136223846793005u + 1442695040888963407u;
    p.to(static_cast<float>(r >> 40 & 1023), static_cast<float>(r >> 20 & 1023), static_cast<float>(r >> 8 & 15));
  }
  const path_budget budget{200000, 2e6, 500};
  double cell = 0.25;
  for (;; cell *= 2) {
    ASSERT_LT(cell, 1024);
    const in_memory_picture picture = draw_in_memory(p.w, colour_rule::by_height, cell, budget);
    if (!picture.paths->over_budget()) {
      EXPECT_LE(picture.paths->bytes(), budget.bytes + 1000);
      EXPECT_LE(picture.paths->elements(), budget.elements);
      drawn_sheet s;
      ASSERT_TRUE(read_sheet(picture.svg, s));
      for (const drawn_view& v : s.views) EXPECT_GT(v.segments(), 100u) << v.id;
      break;
    }
  }
  EXPECT_GT(cell, 0.25);
}

// A path element holds a bounded number of segments, however long the path.
TEST(Budget, LongPathsAreSplitIntoElements) {
  pen p;
  for (int k = 0; k < 20000; ++k) p.to(static_cast<float>(k % 100), static_cast<float>(k / 100), 0);
  const in_memory_picture picture = draw_in_memory(p.w);
  drawn_sheet s;
  ASSERT_TRUE(read_sheet(picture.svg, s));
  const drawn_view& top = *s.view("top");
  EXPECT_GT(top.paths.size(), 1u);
  for (const drawn_path& path : top.paths) {
    std::size_t n = 0;
    for (const subpath& sp : path.subpaths) n += sp.size() - 1;
    EXPECT_LE(n, segments_per_element);
  }
  EXPECT_TRUE(top.holds_its_paths());
}

}  // namespace
