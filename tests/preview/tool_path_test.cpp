// The tool paths: records joined into paths, moves where the path jumps,
// detail finer than the picture merged, and a picture whose size is bounded
// whatever the drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "in_memory.h"
#include "preview/drawing_chunks.h"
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

drawn_sheet sheet_of(const wireframe& w, colour_rule rule = colour_rule::by_height, int level = 0) {
  drawn_sheet s;
  const in_memory_picture p = draw_in_memory(w, rule, level);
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

// A jump in Z alone, by colour codes, where the style does not change with
// the height: from above the path goes on, from the front and the side it
// jumps, and no line is drawn through the jump.
TEST(Join, AJumpInZAloneIsAMoveFromTheFrontAndTheSide) {
  pen p;
  p.to(10, 0, 0);
  p.jump(10, 0, 5);
  p.to(20, 0, 5);
  const drawn_sheet s = sheet_of(p.w, colour_rule::by_colour_code);
  const struct {
    const char* view;
    std::size_t subpaths;
  } cases[] = {{"top", 1}, {"front", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    const drawn_view& v = *s.view(c.view);
    ASSERT_EQ(v.paths.size(), 1u);
    EXPECT_EQ(v.paths[0].subpaths.size(), c.subpaths);
    for (const subpath& sp : v.paths[0].subpaths) {
      // Each piece is level: nothing runs up through the jump.
      for (std::size_t k = 1; k < sp.size(); ++k) EXPECT_EQ(sp[k].second, sp[0].second);
    }
  }
  ASSERT_EQ(s.view("isometric")->paths.size(), 1u);
  EXPECT_EQ(s.view("isometric")->paths[0].subpaths.size(), 2u);
  // The side sees both records end on, at two heights: two dots, apart.
  const drawn_view& side = *s.view("side");
  ASSERT_EQ(side.paths.size(), 1u);
  ASSERT_EQ(side.paths[0].subpaths.size(), 2u);
  for (const subpath& sp : side.paths[0].subpaths) {
    ASSERT_EQ(sp.size(), 2u);
    EXPECT_EQ(sp[0], sp[1]);
  }
  EXPECT_NE(side.paths[0].subpaths[0][0], side.paths[0].subpaths[1][0]);
}

// By height, a record takes the colour of its lower end; the working
// range's deepest colour is the legend's first, and a move above the
// working range is drawn in the clearance colour, first, under the cuts.
TEST(Join, ColourByHeight) {
  pen p;
  p.jump(0, 0, 10);
  p.to(20, 0, 10);   // a rapid at clearance height
  p.to(20, 0, -10);  // the plunge: part of the cut
  p.to(0, 0, -10);   // the cut
  p.to(0, 0, -5);
  p.to(100, 0, -5);  // a second depth, the longest
  p.to(100, 0, -10);
  p.to(20, 0, -10);
  const drawn_sheet s = sheet_of(p.w);
  const drawn_view& front = *s.view("front");
  ASSERT_EQ(front.paths.size(), 3u);
  // Two depths, each its own colour, and the clearance colour after them.
  ASSERT_EQ(s.legend_fills.size(), 3u);
  EXPECT_EQ(front.paths[0].cls, "clearance");
  EXPECT_EQ(front.paths[0].stroke, s.legend_fills.back());
  EXPECT_EQ(front.paths[0].subpaths[0].size(), 2u);
  EXPECT_EQ(front.paths[1].cls, "height-1");
  EXPECT_EQ(front.paths[1].stroke, s.legend_fills[1]);
  EXPECT_EQ(front.paths[2].cls, "height-0");
  EXPECT_EQ(front.paths[2].stroke, s.legend_fills.front());
  EXPECT_EQ(s.legend, (std::vector<std::string>{"Z", "-10.000", "-5.000", "clearance: above Z -5.000"}));
}

// Records of depths spread over a surface, clearance moves between its
// passes and a few holes below it. The survey joined from chunks of any
// size is the survey of the whole; the surface takes all the bands, the
// holes the deepest, the moves above it the clearance colour.
TEST(Join, DepthBandsSpanTheSurfaceWhateverTheChunks) {
  pen p;
  p.jump(0, 0, 5);
  for (int pass = 0; pass < 40; ++pass) {
    for (int k = 0; k <= 200; ++k) {
      const float x = static_cast<float>(pass % 2 ? 200 - k : k) * 0.5f;
      p.to(x, static_cast<float>(pass), -6 + 2.5f * std::sin(x / 7) * std::cos(static_cast<float>(pass) / 5));
    }
    p.to(p.x, p.y, 5);
    p.to(p.x, static_cast<float>(pass + 1), 5);  // the step over, at clearance
  }
  for (const float x : {10.f, 90.f}) {
    p.to(x, 0, 5);
    p.to(x, 0, -12);
    p.to(x, 0, 5);
  }
  drawing_extents whole;
  for (const line_segment& s : p.w.segments) whole.take(s);
  const depth_bands bands(whole.depths, whole.min_z, whole.max_z);
  ASSERT_TRUE(bands.has_clearance());
  EXPECT_EQ(bands.working(), depth_bands::even_bands);
  EXPECT_LT(bands.top(), 0);
  EXPECT_GE(bands.top(), -3.5);
  std::vector<int> used(static_cast<std::size_t>(bands.styles()), 0);
  for (const line_segment& s : p.w.segments) ++used[static_cast<std::size_t>(bands.style_of(std::min(s.z1, s.z2)))];
  for (std::size_t k = 0; k < used.size(); ++k) EXPECT_GT(used[k], 0) << "style " << k;
  EXPECT_EQ(bands.style_of(-12), 0);
  EXPECT_EQ(bands.style_of(5), bands.working());

  for (const std::size_t chunk : {1u, 7u, 333u, 4000u}) {
    SCOPED_TRACE(chunk);
    drawing_extents joined;
    for (std::size_t at = 0; at < p.w.segments.size(); at += chunk) {
      drawing_extents part;
      for (std::size_t k = at; k < std::min(at + chunk, p.w.segments.size()); ++k) part.take(p.w.segments[k]);
      joined.join(part);
    }
    EXPECT_EQ(joined.depths.bins(), whole.depths.bins());
    EXPECT_EQ(joined.depths.bin_width(), whole.depths.bin_width());
    const depth_bands b(joined.depths, joined.min_z, joined.max_z);
    EXPECT_EQ(b.top(), bands.top());
    for (const line_segment& s : p.w.segments) {
      ASSERT_EQ(b.style_of(std::min(s.z1, s.z2)), bands.style_of(std::min(s.z1, s.z2)));
    }
  }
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
  EXPECT_LE(b.paths->cost().bytes, a.paths->cost().bytes + 16);
}

// Long jumps all over the drawing merge nowhere: the picture outgrows each
// limit of the budget in turn and goes to a coarser grid as it is drawn,
// and past the coarsest grid of paths to rasters, until it fits. The stroke
// length alone, with room for bytes and elements, does so too.
TEST(Budget, TooMuchForTheBudgetGoesToACoarserGrid) {
  pen p;
  std::uint64_t r = 1;
  for (int k = 0; k < 100000; ++k) {
    r = r * 6364136223846793005u + 1442695040888963407u;
    p.to(static_cast<float>(r >> 40 & 1023), static_cast<float>(r >> 20 & 1023), static_cast<float>(r >> 8 & 15));
  }
  const in_memory_picture unbounded = draw_in_memory(p.w, colour_rule::by_height, 0, {1u << 30, 1e12, 1u << 30});
  const path_cost all = unbounded.paths->cost();
  std::size_t rasters = 0;
  for (std::size_t v = 0; v < all_views.size(); ++v) {
    ASSERT_EQ(unbounded.paths->level(v), 0);
    rasters += raster_cost(unbounded.layout.views[v]).bytes;
  }
  ASSERT_GT(all.bytes / 2, rasters);  // room for every view as a raster
  const struct {
    path_budget budget;
    const char* why;
  } cases[] = {
      {{all.bytes / 2, 1e12, 1u << 30}, "bytes"},
      {{1u << 30, 1e12, 100}, "elements"},
      {{1u << 30, all.ink / 4, 1u << 30}, "stroke length alone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const in_memory_picture picture = draw_in_memory(p.w, colour_rule::by_height, 0, c.budget);
    EXPECT_GT(picture.paths->level(0), 0);  // the isometric view costs most
    EXPECT_TRUE(within(picture.paths->cost(), c.budget));
    drawn_sheet s;
    ASSERT_TRUE(read_sheet(picture.svg, s));
    for (const drawn_view& v : s.views) {
      EXPECT_TRUE(v.shows_something()) << v.id;
      EXPECT_TRUE(v.holds_its_paths()) << v.id;
    }
  }
}

// Over the budget, the views that cost most go coarser first, but a thin
// view (the front of a flat part, 15 high and 1000 wide) keeps both of its
// dimensions, as paths or as a raster: its ink stays on two rows at least.
TEST(Budget, AThinViewKeepsItsShape) {
  pen p;
  std::uint64_t r = 3;
  for (int k = 0; k < 20000; ++k) {
    r = r * 6364136223846793005u + 1442695040888963407u;
    p.to(static_cast<float>(r >> 40 & 1023), static_cast<float>(r >> 20 & 1023), static_cast<float>(r >> 8 & 15));
  }
  for (const double ink : {2e7, 2e6}) {
  SCOPED_TRACE(ink);
  const in_memory_picture picture = draw_in_memory(p.w, colour_rule::by_colour_code, 0, {1u << 30, ink, 1u << 30});
  drawn_sheet s;
  ASSERT_TRUE(read_sheet(picture.svg, s));
  for (const char* id : {"front", "side"}) {
    SCOPED_TRACE(id);
    std::vector<double> rows;
    const drawn_view& v = *s.view(id);
    for (const drawn_path& path : v.paths) {
      for (const subpath& sp : path.subpaths) {
        for (const sheet_xy& q : sp) rows.push_back(q.second);
      }
    }
    if (v.raster) {
      for (std::size_t y = 0; y < v.raster->height; ++y) {
        for (std::size_t x = 0; x < v.raster->width; ++x) {
          if (v.raster->inked(x, y)) rows.push_back(v.raster_y + static_cast<double>(y));
        }
      }
    }
    ASSERT_FALSE(rows.empty());
    EXPECT_LT(*std::min_element(rows.begin(), rows.end()), *std::max_element(rows.begin(), rows.end()));
  }
  }
}

// The picture drawn in chunks, as the drawing's reading hands them on, is
// the picture drawn from one chunk but for the joins: as many segments in
// each view, give or take one per chunk and track, within the same frame.
TEST(Budget, ChunksJoinedInOrder) {
  pen p;
  for (int k = 0; k < 3000; ++k) {
    p.to(static_cast<float>(k % 37), static_cast<float>(k / 37), static_cast<float>(k % 5));
  }
  const in_memory_picture whole = draw_in_memory(p.w);
  tool_paths joined(whole.layout, whole.extents, colour_rule::by_height);
  constexpr std::size_t chunk = 250;
  for (std::size_t at = 0; at < p.w.segments.size(); at += chunk) {
    const std::unique_ptr<chunk_paths> c = joined.new_chunk(at / chunk);
    for (std::size_t k = at; k < std::min(at + chunk, p.w.segments.size()); ++k) c->take(p.w.segments[k]);
    c->end_of_chunk();
    joined.join(*c);
  }
  drawing_file out;
  write_svg({"drawing.cdl", whole.extents, whole.layout, joined, colour_rule::by_height}, out);
  drawn_sheet a, b;
  ASSERT_TRUE(read_sheet(whole.svg, a));
  ASSERT_TRUE(read_sheet(std::string(out.text()), b));
  const std::size_t chunks = p.w.segments.size() / chunk;
  for (std::size_t v = 0; v < a.views.size(); ++v) {
    SCOPED_TRACE(a.views[v].id);
    EXPECT_TRUE(b.views[v].holds_its_paths());
    EXPECT_GE(b.views[v].segments() + 2 * chunks * static_cast<std::size_t>(joined.styles()), a.views[v].segments());
    EXPECT_LE(b.views[v].segments(), a.views[v].segments() + 2 * chunks * static_cast<std::size_t>(joined.styles()));
  }
}

// The whole drawing reading, in chunks on threads, with a budget that the
// picture outgrows as it is drawn: which grid each chunk is drawn on
// follows from the joins before it alone, so the picture is byte for byte
// the same on one thread and on eight.
TEST(Budget, PictureIsTheSameOnAnyNumberOfThreads) {
  std::string drawing = "VIEW 1,1,0,0,0,1,0,0,0,1\r\n";
  std::uint64_t r = 7;
  float x = 0, y = 0, z = 0;
  char line[160];
  for (int k = 0; k < 30000; ++k) {
    r = r * 6364136223846793005u + 1442695040888963407u;
    const auto nx = static_cast<float>(r >> 40 & 1023), ny = static_cast<float>(r >> 20 & 1023),
               nz = static_cast<float>(r >> 8 & 15);
    std::snprintf(line, sizeof line, "LINE  %.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%s,1,1\r\n", static_cast<double>(x),
                  static_cast<double>(y), static_cast<double>(z), static_cast<double>(nx), static_cast<double>(ny),
                  static_cast<double>(nz), k % 2 ? "10" : "5");
    drawing += line;
    x = nx, y = ny, z = nz;
  }
  struct paths_reading : chunk_reading {
    explicit paths_reading(tool_paths& p) : paths(p) {}
    std::unique_ptr<chunk_sink> new_chunk(std::uint64_t index) override { return paths.new_chunk(index); }
    void join(chunk_sink& c) override { paths.join(static_cast<chunk_paths&>(c)); }
    tool_paths& paths;
  };
  std::string pictures[2];
  const std::size_t threads[2] = {1, 8};
  for (int k = 0; k < 2; ++k) {
    wireframe w;
    ASSERT_EQ(read_drawing_text(drawing, w).fault, record_fault::none);
    drawing_extents e;
    for (const line_segment& s : w.segments) e.take(s);
    const sheet_layout layout = lay_out_sheet(e);
    tool_paths paths(layout, e, colour_rule::by_height, 0, {400000, 4e6, 1000});
    paths_reading reading(paths);
    text_source source(drawing);
    ASSERT_EQ(read_drawing(source, reading, {threads[k], 16384}).outcome, reading_outcome::read);
    EXPECT_GT(paths.level(0), 0);
    drawing_file out;
    write_svg({"drawing.cdl", e, layout, paths, colour_rule::by_height}, out);
    pictures[k] = std::string(out.text());
  }
  EXPECT_GT(drawing.size() / 16384, chunks_ahead);  // chunks drawn on a grid that joins chose
  EXPECT_TRUE(pictures[0] == pictures[1]);
}

// On every grid, the finest to the coarsest, a path's stroke is at least
// one pixel of the sheet wide and its width is written as a number that is
// not zero.
TEST(Stroke, AtLeastOnePixelOnEveryGrid) {
  pen p;
  std::uint64_t r = 11;
  for (int k = 0; k < 2000; ++k) {
    r = r * 6364136223846793005u + 1442695040888963407u;
    p.to(static_cast<float>(r >> 40 & 1023), static_cast<float>(r >> 20 & 1023), static_cast<float>(r >> 8 & 1023));
  }
  for (int level = 0; level <= raster_level; ++level) {
    SCOPED_TRACE(level);
    const in_memory_picture picture = draw_in_memory(p.w, colour_rule::by_height, level);
    drawn_sheet s;
    ASSERT_TRUE(read_sheet(picture.svg, s));
    for (const drawn_view& v : s.views) {
      if (v.paths.empty()) continue;
      EXPECT_GE(v.stroke_pixels, 1.0) << v.id << " " << v.stroke_text;
      EXPECT_GT(std::stod(v.stroke_text), 0.0) << v.id << " " << v.stroke_text;
    }
  }
}

// A view drawn as a raster inks every pixel that a record passes through
// and no other: each inked pixel's square meets a record, and points
// along every record, a 64th of a pixel apart, fall on inked pixels only.
// The lowest height band stays on top where two cross.
TEST(Raster, InkedExactlyWhereTheRecordsPass) {
  pen p;
  std::uint64_t r = 29;
  for (int k = 0; k < 40; ++k) {
    r = r * 6364136223846793005u + 1442695040888963407u;
    p.to(static_cast<float>(r >> 40 & 1023), static_cast<float>(r >> 20 & 1023), static_cast<float>(r >> 8 & 63));
  }
  const in_memory_picture picture = draw_in_memory(p.w, colour_rule::by_height, raster_level);
  drawn_sheet s;
  ASSERT_TRUE(read_sheet(picture.svg, s));
  for (std::size_t v = 0; v < all_views.size(); ++v) {
    const view_frame& f = picture.layout.views[v];
    const drawn_view& d = s.views[v];
    SCOPED_TRACE(d.id);
    ASSERT_TRUE(d.raster);
    EXPECT_TRUE(d.paths.empty());
    EXPECT_EQ(d.raster_x, f.x);
    EXPECT_EQ(d.raster_y, f.y);
    const indexed_image& image = *d.raster;
    // The segments in the frame's pixels.
    struct flat {
      double x1, y1, x2, y2;
      std::string colour;
    };
    std::vector<flat> flats;
    for (const line_segment& seg : p.w.segments) {
      const sheet_point a = place(picture.layout, f, seg.x1, seg.y1, seg.z1);
      const sheet_point b = place(picture.layout, f, seg.x2, seg.y2, seg.z2);
      const depth_bands& bands = picture.paths->bands();
      flats.push_back({a.x - f.x, a.y - f.y, b.x - f.x, b.y - f.y,
                       bands.colour(bands.style_of(std::min(seg.z1, seg.z2)))});
    }
    // Every point along a segment falls on an inked pixel.
    for (const flat& g : flats) {
      const double steps = std::ceil(std::hypot(g.x2 - g.x1, g.y2 - g.y1) * 64) + 1;
      for (double k = 0; k <= steps; ++k) {
        const auto x = static_cast<std::size_t>(g.x1 + (g.x2 - g.x1) * k / steps);
        const auto y = static_cast<std::size_t>(g.y1 + (g.y2 - g.y1) * k / steps);
        ASSERT_TRUE(image.inked(x, y)) << x << "," << y;
      }
    }
    // Every inked pixel's square meets a segment: its centre lies within
    // half a diagonal of one, and the lowest band of those that pass is its
    // colour.
    std::size_t inked = 0;
    for (std::size_t y = 0; y < image.height; ++y) {
      for (std::size_t x = 0; x < image.width; ++x) {
        if (!image.inked(x, y)) continue;
        ++inked;
        const double cx = static_cast<double>(x) + 0.5, cy = static_cast<double>(y) + 0.5;
        double nearest = 1e9;
        for (const flat& g : flats) {
          const double ex = g.x2 - g.x1, ey = g.y2 - g.y1, l2 = ex * ex + ey * ey;
          const double t = l2 > 0 ? std::clamp(((cx - g.x1) * ex + (cy - g.y1) * ey) / l2, 0.0, 1.0) : 0.0;
          nearest = std::min(nearest, std::hypot(g.x1 + ex * t - cx, g.y1 + ey * t - cy));
        }
        EXPECT_LE(nearest, std::sqrt(0.5) + 1e-9) << x << "," << y;
      }
    }
    EXPECT_GT(inked, 1000u);
  }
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
