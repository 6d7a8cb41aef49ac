// Drawings of several chunks of the reading (1 MiB each in the program):
// each picture is compared with the one drawn from the same records in one
// chunk, or with a raster the test draws itself, so that a fault in the
// joining of chunks shows as a difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "in_memory.h"
#include "preview/drawing_chunks.h"
#include "preview/preview_program.h"
#include "process_run.h"
#include "scratch_dir.h"
#include "sheet_reader.h"
#include "small_file_system.h"

namespace {

const std::string cdl2svg = CDL2SVG_BINARY;
const std::string view_record = "VIEW 1,1,0,0,0,1,0,0,0,1\r\n";
constexpr std::size_t chunk = std::size_t{1} << 20;  // the program's chunk

// Records as nc2cdl writes them, each from where the last one ended.
struct drawing_text {
  std::string text = view_record;
  wireframe records;
  float x = 0, y = 0, z = 0;
  void to(float nx, float ny, float nz) {
    char line[160];
    const colour_code c = records.segments.size() % 2 ? colour_code::odd_line : colour_code::even_line;
    std::snprintf(line, sizeof line, "LINE  %.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%s,1,1\r\n", static_cast<double>(x),
                  static_cast<double>(y), static_cast<double>(z), static_cast<double>(nx), static_cast<double>(ny),
                  static_cast<double>(nz), c == colour_code::odd_line ? "10" : "5");
    text += line;
    // The record as read back: the coordinates of its text.
    line_segment s{};
    std::sscanf(line, "LINE  %f,%f,%f,%f,%f,%f", &s.x1, &s.y1, &s.z1, &s.x2, &s.y2, &s.z2);
    s.colour = c;
    records.segments.push_back(s);
    x = s.x2, y = s.y2, z = s.z2;
  }
};

struct lcg {
  std::uint64_t r;
  // Whole thousandths in [0, n).
  float next(int n) {
    r = r * 6364136223846793005u + 1442695040888963407u;
    return static_cast<float>((r >> 33) % static_cast<std::uint64_t>(n * 1000)) / 1000.0f;
  }
};

program_result draw(const scratch_dir& dir, const std::vector<std::string>& args, const std::string& input = {},
                    std::vector<std::string> environment = {}) {
  return run_program(cdl2svg, args, {dir.path(), input, {}, false, {}, {}, std::move(environment)});
}

// Long moves over a part that wanders far from its first point as the
// drawing goes on: too many for vectors, so every view is a raster from
// the first record, which is inked the same in any chunk.
drawing_text wandering_moves(std::size_t bytes) {
  drawing_text d;
  lcg r{17};
  for (std::size_t k = 0; d.text.size() < bytes; ++k) {
    const float shift = static_cast<float>(k / 8000) * 2;
    d.to(shift + r.next(200), shift / 2 + r.next(150), r.next(30) - shift / 8);
  }
  return d;
}

// The picture of a drawing of several chunks, read on every core, is byte
// for byte the picture of the same records drawn as one chunk: the later
// chunks' isometric extents shifted to the first point, their records
// inked where the one chunk inks them.
TEST(Chunks, ManyChunksDrawTheRasterOfOne) {
  const drawing_text d = wandering_moves(8 * chunk);
  scratch_dir dir;
  dir.write("drawing.cdl", d.text);
  const program_result r = draw(dir, {"drawing.cdl", "p.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = dir.read("p.svg");
  const in_memory_picture one = draw_in_memory(d.records, colour_rule::by_height, raster_level);
  ASSERT_EQ(first_level(one.extents, one.layout, one.paths->styles(), {}), raster_level);
  EXPECT_TRUE(svg == one.svg);
  drawn_sheet s;
  ASSERT_TRUE(read_sheet(svg, s));
  for (const drawn_view& v : s.views) EXPECT_GT(v.raster->inked_count(), 1000u) << v.id;
}

// DOS text: a Ctrl-Z after the first chunk ends the drawing there, though
// more than a chunk of what is no drawing follows it.
TEST(Chunks, CtrlZAfterTheFirstChunkEndsTheDrawing) {
  drawing_text d;
  lcg r{5};
  while (d.text.size() < chunk + chunk / 2) d.to(r.next(50), r.next(40), r.next(5));
  std::string junk;
  while (junk.size() < 2 * chunk) junk += "not a record\r\n";
  scratch_dir dir;
  dir.write("a.cdl", d.text);
  dir.write("b.cdl", d.text + "\x1a" + junk);
  dir.write("c.cdl", d.text + "\x1a");
  for (const char* name : {"a", "b", "c"}) {
    const program_result run = draw(dir, {std::string(name) + ".cdl", std::string(name) + ".svg"});
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_EQ(run.err, "") << name;
  }
  const auto without_name = [](std::string svg, const std::string& name) {
    for (std::size_t at = svg.find(name); at != std::string::npos; at = svg.find(name)) svg.erase(at, name.size());
    return svg;
  };
  const std::string a = without_name(dir.read("a.svg"), "a.cdl");
  EXPECT_TRUE(a == without_name(dir.read("b.svg"), "b.cdl"));
  EXPECT_TRUE(a == without_name(dir.read("c.svg"), "c.cdl"));
}

// The caption says "at one point" only when X, Y and Z all stay put: a
// drilling program of one hole whose pecks begin after the first chunk
// has its Z range told.
TEST(Chunks, OnePointCaptionLooksAtZInEveryChunk) {
  struct drill_case {
    bool pecks;
    const char* extents;
  } cases[] = {
      {true, "X 12.500 to 12.500,  Y -3.000 to -3.000,  Z -8.000 to 5.000"},
      {false, "every LINE record at one point: X 12.500,  Y -3.000,  Z 5.000"},
  };
  for (const drill_case& c : cases) {
    SCOPED_TRACE(c.pecks);
    drawing_text d;
    d.x = 12.5f, d.y = -3, d.z = 5;
    while (d.text.size() < chunk + chunk / 4) d.to(12.5f, -3, 5);
    if (c.pecks) {
      for (int k = 0; k < 20000; ++k) d.to(12.5f, -3, k % 2 ? 5.0f : -static_cast<float>(k % 9));
    }
    scratch_dir dir;
    dir.write("hole.cdl", d.text);
    ASSERT_EQ(draw(dir, {"hole.cdl", "hole.svg"}).status, 0);
    drawn_sheet s;
    ASSERT_TRUE(read_sheet(dir.read("hole.svg"), s));
    ASSERT_EQ(s.caption.size(), 3u);
    EXPECT_EQ(s.caption[2], c.extents);
  }
}

// A drawing from a pipe is copied aside for its second reading: where the
// temporary folder fills up after the first chunk, the copy's failure is
// told and no picture is left; where it has room, the picture is the
// file's.
TEST(Chunks, PipedDrawingWhoseCopyFailsIsToldAndLeavesNoPicture) {
  drawing_text d;
  lcg r{9};
  while (d.text.size() < 3 * chunk) d.to(r.next(80), r.next(60), r.next(10));
  scratch_dir dir;
  dir.write("part.cdl", d.text);
  ASSERT_EQ(draw(dir, {"part.cdl", "file.svg"}).status, 0);
  small_file_system full(dir / "tmp", "1m");
  if (!full.mounted()) GTEST_SKIP() << full.why_not();
  std::filesystem::create_directory(dir / "roomy");
  const program_result failed = draw(dir, {"-", "pipe.svg"}, d.text, {"TMPDIR=" + (dir / "tmp").string()});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.err, "cdl2svg: cannot keep standard input for its second reading: " +
                            std::string(std::strerror(ENOSPC)) + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "pipe.svg"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
  const program_result kept = draw(dir, {"-", "pipe.svg"}, d.text, {"TMPDIR=" + (dir / "roomy").string()});
  ASSERT_EQ(kept.status, 0) << kept.err;
  std::string file = dir.read("file.svg"), pipe = dir.read("pipe.svg");
  // The same but for the name in the title and the caption.
  for (int k = 0; k < 2; ++k) {
    file.erase(file.find("part.cdl"), std::string_view("part.cdl").size());
    pipe.erase(pipe.find("standard input"), std::string_view("standard input").size());
  }
  EXPECT_TRUE(file == pipe);
}

// The test's own raster of a view: the pixels that points every 1/16 of a
// pixel along each record fall in, by the sheet's projection.
std::vector<bool> reference_raster(const wireframe& w, const sheet_layout& layout, std::size_t v, std::size_t width,
                                   std::size_t height) {
  std::vector<bool> inked(width * height, false);
  const view_frame& f = layout.views[v];
  for (const line_segment& s : w.segments) {
    const sheet_point a = place(layout, f, s.x1, s.y1, s.z1), b = place(layout, f, s.x2, s.y2, s.z2);
    const double steps = std::ceil(std::hypot(b.x - a.x, b.y - a.y) * 16) + 1;
    for (double k = 0; k <= steps; ++k) {
      const double x = a.x + (b.x - a.x) * k / steps - f.x, y = a.y + (b.y - a.y) * k / steps - f.y;
      const auto px = std::clamp(static_cast<std::ptrdiff_t>(std::floor(x)), std::ptrdiff_t{0},
                                 static_cast<std::ptrdiff_t>(width) - 1);
      const auto py = std::clamp(static_cast<std::ptrdiff_t>(std::floor(y)), std::ptrdiff_t{0},
                                 static_cast<std::ptrdiff_t>(height) - 1);
      inked[static_cast<std::size_t>(py) * width + static_cast<std::size_t>(px)] = true;
    }
  }
  return inked;
}

// Pixels of `a` with no pixel of `b` within `reach` pixels across or down.
std::size_t strays(const std::vector<bool>& a, const std::vector<bool>& b, std::size_t width, std::size_t height,
                   std::ptrdiff_t reach) {
  std::size_t n = 0;
  const auto w = static_cast<std::ptrdiff_t>(width), h = static_cast<std::ptrdiff_t>(height);
  for (std::ptrdiff_t y = 0; y < h; ++y) {
    for (std::ptrdiff_t x = 0; x < w; ++x) {
      if (!a[static_cast<std::size_t>(y * w + x)]) continue;
      bool near = false;
      for (std::ptrdiff_t dy = -reach; dy <= reach && !near; ++dy) {
        for (std::ptrdiff_t dx = -reach; dx <= reach && !near; ++dx) {
          const std::ptrdiff_t nx = x + dx, ny = y + dy;
          near = nx >= 0 && ny >= 0 && nx < w && ny < h && b[static_cast<std::size_t>(ny * w + nx)];
        }
      }
      n += !near;
    }
  }
  return n;
}

struct paths_reading : chunk_reading {
  explicit paths_reading(tool_paths& p) : paths(p) {}
  std::unique_ptr<chunk_sink> new_chunk(std::uint64_t index) override { return paths.new_chunk(index); }
  void join(chunk_sink& c) override { paths.join(static_cast<chunk_paths&>(c)); }
  tool_paths& paths;
};

// A drawing that outgrows its budget as it is read: its later chunks were
// cut while the views were still paths on a finer grid, and are joined
// after the views became rasters. Every view shows each record where the
// test's own raster has it, and nothing where it has none; the picture is
// the same on one thread and on eight. (Chunks of 32 KiB here, so that
// more chunks than are cut ahead fit in a small drawing.)
TEST(Chunks, ChunksDrawnOnAFinerGridJoinTheRasterWhereTheyLie) {
  drawing_text d;
  for (int k = 0; k < 3000; ++k) d.to(static_cast<float>(k % 2) * 60, static_cast<float>(k % 7) * 5, 2);
  lcg r{23};
  for (int k = 0; k < 60000; ++k) {
    d.to(std::clamp(d.x + r.next(6) - 3, 0.0f, 60.0f), std::clamp(d.y + r.next(6) - 3, 0.0f, 40.0f), r.next(4));
  }
  constexpr std::size_t small_chunk = 32 * 1024;
  ASSERT_GT(d.text.size() / small_chunk, 2 * chunks_ahead);
  drawing_extents e;
  for (const line_segment& s : d.records.segments) e.take(s);
  const sheet_layout layout = lay_out_sheet(e);
  std::string pictures[2];
  const std::size_t threads[2] = {8, 1};
  for (int k = 0; k < 2; ++k) {
    tool_paths paths(layout, e, colour_rule::by_height, 0, {3'000'000, 3e5, 9000});
    paths_reading reading(paths);
    text_source source(d.text);
    ASSERT_EQ(read_drawing(source, reading, {threads[k], small_chunk}).outcome, reading_outcome::read);
    drawing_file out;
    write_svg({"drawing.cdl", e, layout, paths, colour_rule::by_height}, out);
    pictures[k] = std::string(out.text());
    if (k > 0) continue;
    std::size_t rasters = 0;
    for (std::size_t v = 0; v < all_views.size(); ++v) {
      SCOPED_TRACE(v);
      if (!paths.is_raster(v)) continue;
      ++rasters;
      const view_raster& raster = paths.raster(v);
      std::vector<bool> inked(raster.width() * raster.height());
      for (std::size_t y = 0; y < raster.height(); ++y) {
        for (std::size_t x = 0; x < raster.width(); ++x) inked[y * raster.width() + x] = raster.at(x, y) != 0;
      }
      const std::vector<bool> reference = reference_raster(d.records, layout, v, raster.width(), raster.height());
      EXPECT_EQ(strays(inked, reference, raster.width(), raster.height(), 1), 0u) << "ink where no record passes";
      EXPECT_EQ(strays(reference, inked, raster.width(), raster.height(), 1), 0u) << "a record not inked";
    }
    EXPECT_GT(rasters, 0u);
  }
  EXPECT_TRUE(pictures[0] == pictures[1]);
}

struct inking_reading : chunk_reading {
  explicit inking_reading(tool_paths& p) : paths(p) {}
  std::unique_ptr<chunk_sink> new_chunk(std::uint64_t) override { return paths.new_inking_chunk(); }
  void join(chunk_sink&) override {}
  tool_paths& paths;
};

// The program's readings of a drawing in chunks of `chunk_bytes`: the
// extents, the paths, and the inking of the views that turned raster; the
// later readings hand on what the first kept in `store`, if any.
std::string picture_read_with(const std::string& text, std::size_t threads, std::size_t chunk_bytes,
                              record_store* store, path_budget budget) {
  checking_reading first;
  text_source s1(text);
  EXPECT_EQ(read_drawing(s1, first, {threads, chunk_bytes, store, nullptr}).outcome, reading_outcome::read);
  const drawing_extents& e = first.extents;
  const sheet_layout layout = lay_out_sheet(e);
  tool_paths paths(layout, e, colour_rule::by_height, 0, budget);
  paths_reading second(paths);
  text_source s2(text);
  EXPECT_EQ(read_drawing(s2, second, {threads, chunk_bytes, nullptr, store}).outcome, reading_outcome::read);
  EXPECT_TRUE(paths.turned_raster());
  paths.blank_turned_rasters();
  inking_reading third(paths);
  text_source s3(text);
  EXPECT_EQ(read_drawing(s3, third, {threads, chunk_bytes, nullptr, store}).outcome, reading_outcome::read);
  drawing_file out;
  write_svg({"drawing.cdl", e, layout, paths, colour_rule::by_height}, out);
  return std::string(out.text());
}

// The later readings draw from the records that the first one kept, all
// of them or the first chunks that fit, the rest read from the text
// again: the picture is byte for byte the one read from the text each
// time, on one thread and on eight, a view turning raster as it is drawn.
TEST(Chunks, KeptRecordsDrawThePictureOfTheText) {
  drawing_text d;
  for (int k = 0; k < 3000; ++k) d.to(static_cast<float>(k % 2) * 60, static_cast<float>(k % 7) * 5, 2);
  lcg r{41};
  for (int k = 0; k < 40000; ++k) {
    // Now and then a record that starts where the last did not end.
    if (k % 97 == 0) d.x = r.next(60), d.y = r.next(40);
    d.to(std::clamp(d.x + r.next(6) - 3, 0.0f, 60.0f), std::clamp(d.y + r.next(6) - 3, 0.0f, 40.0f), r.next(4));
  }
  constexpr std::size_t small_chunk = 32 * 1024;
  const path_budget budget{3'000'000, 3e5, 9000};
  const std::uint64_t chunks = d.text.size() / small_chunk + 1;
  for (const std::size_t threads : {std::size_t{1}, std::size_t{8}}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const std::string from_text = picture_read_with(d.text, threads, small_chunk, nullptr, budget);
    struct room {
      std::size_t bytes;
      const char* what;
    };
    for (const room& rm : {room{0, "none"}, room{200'000, "some chunks"}, room{record_store::default_bytes, "all"}}) {
      SCOPED_TRACE(rm.what);
      record_store store(rm.bytes);
      EXPECT_TRUE(picture_read_with(d.text, threads, small_chunk, &store, budget) == from_text);
      EXPECT_LE(store.bytes(), rm.bytes);
      if (rm.bytes == 0) {
        EXPECT_EQ(store.chunks(), 0u);
      } else if (rm.bytes < record_store::default_bytes) {
        EXPECT_GT(store.chunks(), 1u);
        EXPECT_LT(store.chunks(), chunks);
      } else {
        EXPECT_TRUE(store.whole());
      }
      EXPECT_EQ(store.whole(), rm.bytes == record_store::default_bytes);
    }
  }
}

// Records kept and handed on are the records read, to the sign of a zero:
// a record that starts at -0 after one that ended at 0 is kept whole.
TEST(Chunks, KeptRecordsAreTheRecordsRead) {
  const colour_code red = colour_code::odd_line, blue = colour_code::even_line;
  const std::vector<line_segment> records = {
      {0, 0, 0, 1.5f, -2.25f, 3, red},
      {1.5f, -2.25f, 3, 4, 5, 6, blue},  // goes on from the one before
      {4, 5, 6, 4, 5, 6, red},           // a point
      {7, 8, 9, 0, 0, 0, blue},          // a jump
      {-0.0f, 0, 0, 1, 1, 1, red},       // -0 is not where the last ended
      {1, 1, 1, -0.0f, 3.4028235e38f, -1e-3f, blue},
  };
  kept_records kept;
  for (const line_segment& s : records) kept.add(s);
  struct collect : chunk_sink {
    void take(const line_segment& s) override { got.push_back(s); }
    std::vector<line_segment> got;
  } sink;
  kept.hand_to(sink);
  ASSERT_EQ(sink.got.size(), records.size());
  for (std::size_t k = 0; k < records.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(std::memcmp(&sink.got[k].x1, &records[k].x1, 6 * sizeof(float)), 0);
    EXPECT_EQ(sink.got[k].colour, records[k].colour);
  }
  EXPECT_LT(kept.bytes(), records.size() * 25);
}

// The pixels whose squares a segment from a to b (in a frame's pixels)
// meets, the squares grown by `grow` pixels on every side (shrunk where
// it is negative): column by column, the part of the segment over the
// column and the rows it spans there.
template <class Mark>
void squares_met(double ax, double ay, double bx, double by, double grow, std::size_t width, std::size_t height,
                 Mark mark) {
  const double dx = bx - ax, dy = by - ay;
  const auto first = static_cast<std::ptrdiff_t>(std::floor(std::min(ax, bx) - grow)) - 1;
  const auto last = static_cast<std::ptrdiff_t>(std::floor(std::max(ax, bx) + grow)) + 1;
  for (std::ptrdiff_t c = std::max<std::ptrdiff_t>(first, 0); c <= last && c < static_cast<std::ptrdiff_t>(width); ++c) {
    const double c0 = static_cast<double>(c) - grow, c1 = static_cast<double>(c) + 1 + grow;
    if (c1 < c0) continue;
    double t0 = 0, t1 = 1;
    if (dx == 0) {
      if (ax < c0 || ax > c1) continue;
    } else {
      double ta = (c0 - ax) / dx, tb = (c1 - ax) / dx;
      if (ta > tb) std::swap(ta, tb);
      t0 = std::max(t0, ta);
      t1 = std::min(t1, tb);
      if (t0 > t1) continue;
    }
    const double y0 = std::min(ay + dy * t0, ay + dy * t1), y1 = std::max(ay + dy * t0, ay + dy * t1);
    // Rows r with [r - grow, r + 1 + grow] meeting [y0, y1].
    const auto r0 = std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(std::ceil(y0 - 1 - grow)), 0);
    const auto r1 = std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(std::floor(y1 + grow)),
                                             static_cast<std::ptrdiff_t>(height) - 1);
    for (std::ptrdiff_t r = r0; r <= r1; ++r) mark(static_cast<std::size_t>(c), static_cast<std::size_t>(r));
  }
}

// Forty circles of 1,500 moves each, then 60,000 long moves: the picture
// starts as paths and outgrows its budget on the long moves, so that a
// view (the isometric one) turns raster as it is drawn. Each raster of the program's picture
// is the test's own projection of the records, pixel for pixel: inked
// wherever a record crosses a pixel's square, blank wherever none comes
// within a millionth of a pixel of it, in the colour of the lowest style
// among the records there. Nothing of the circles drawn as chords.
TEST(Chunks, ARasterThatTurnsAsItIsDrawnIsInkedFromTheRecords) {
  drawing_text d;
  for (int c = 0; c < 40; ++c) {
    const double radius = 5 + c;
    const auto z = static_cast<float>(c % 10);
    d.to(static_cast<float>(50 + radius), 50, z);
    for (int k = 1; k <= 1500; ++k) {
      const double a = 2 * M_PI * k / 1500;
      d.to(static_cast<float>(50 + radius * std::cos(a)), static_cast<float>(50 + radius * std::sin(a)), z);
    }
  }
  lcg r{31};
  for (int k = 0; k < 60000; ++k) d.to(r.next(100), r.next(100), r.next(10));
  scratch_dir dir;
  dir.write("turning.cdl", d.text);
  const program_result run = draw(dir, {"turning.cdl", "turning.svg"});
  ASSERT_EQ(run.status, 0) << run.err;
  drawn_sheet sheet;
  ASSERT_TRUE(read_sheet(dir.read("turning.svg"), sheet));

  drawing_extents e;
  for (const line_segment& s : d.records.segments) e.take(s);
  const sheet_layout layout = lay_out_sheet(e);
  const depth_bands bands(e.depths, e.min_z, e.max_z);
  // The picture started as paths: the view turned raster as it was drawn.
  ASSERT_LT(first_level(e, layout, bands.styles(), {}), raster_level);
  std::size_t rasters = 0;
  for (std::size_t v = 0; v < all_views.size(); ++v) {
    const drawn_view& dv = sheet.views[v];
    SCOPED_TRACE(dv.id);
    if (!dv.raster) continue;
    ++rasters;
    const indexed_image& image = *dv.raster;
    const view_frame& f = layout.views[v];
    // For each pixel: the lowest style of the records that surely cross
    // it, and of those that come within a millionth of a pixel (none: 255).
    std::vector<std::uint8_t> surely(image.width * image.height, 255), nearly(surely);
    for (const line_segment& s : d.records.segments) {
      const sheet_point a = place(layout, f, s.x1, s.y1, s.z1), b = place(layout, f, s.x2, s.y2, s.z2);
      const auto style = static_cast<std::uint8_t>(bands.style_of(std::min(s.z1, s.z2)));
      for (const double grow : {-1e-6, 1e-6}) {
        std::vector<std::uint8_t>& into = grow < 0 ? surely : nearly;
        squares_met(a.x - f.x, a.y - f.y, b.x - f.x, b.y - f.y, grow, image.width, image.height,
                    [&](std::size_t x, std::size_t y) {
                      std::uint8_t& p = into[y * image.width + x];
                      p = std::min(p, style);
                    });
      }
    }
    std::size_t blank_crossed = 0, inked_alone = 0, wrong_colour = 0, inked = 0;
    for (std::size_t y = 0; y < image.height; ++y) {
      for (std::size_t x = 0; x < image.width; ++x) {
        const std::size_t at = y * image.width + x;
        if (!image.inked(x, y)) {
          blank_crossed += surely[at] != 255;
          continue;
        }
        ++inked;
        if (nearly[at] == 255) {
          ++inked_alone;
          continue;
        }
        const std::string colour = image.colour(x, y);
        bool fits = false;
        for (int style = nearly[at]; style <= surely[at] && style < bands.styles(); ++style) {
          fits = fits || colour == bands.colour(style);
        }
        wrong_colour += !fits;
      }
    }
    EXPECT_EQ(blank_crossed, 0u);
    EXPECT_EQ(inked_alone, 0u);
    EXPECT_EQ(wrong_colour, 0u);
    EXPECT_GT(inked, 10000u);
  }
  EXPECT_GT(rasters, 0u);
}

}  // namespace
