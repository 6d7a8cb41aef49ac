// The built cdl2svg as a user runs it: real files in a directory of its own,
// every message pinned whole, the picture read back as XML.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "preview/sheet.h"
#include "process_run.h"
#include "scratch_dir.h"
#include "sheet_reader.h"

namespace {

const std::string cdl2svg = CDL2SVG_BINARY;
const std::string nc2cdl = NC2CDL_BINARY;
const std::filesystem::path fixtures = PREVIEW_FIXTURES;
const std::filesystem::path doc = PROJECT_DOC;

const std::string usage =
    "usage: cdl2svg [--colour-codes] DRAWING.cdl [PICTURE.svg]\n"
    "       cdl2svg [--colour-codes] DRAWING.cdl DRAWING.cdl...\n";
const std::string view = "VIEW 1,1,0,0,0,1,0,0,0,1\r\n";
const std::string record = "LINE  1.000,2.000,3.000,4.000,5.000,6.000,10,1,1\r\n";

program_result draw(const scratch_dir& dir, const std::vector<std::string>& args) {
  return run_program(cdl2svg, args, {dir.path(), {}, {}});
}

std::vector<std::string> all_views() { return {"isometric", "top", "front", "side"}; }

// Angle of a segment on the picture, in degrees counter-clockwise.
double degrees_of(const subpath& s) {
  return std::atan2(-(s[1].second - s[0].second), s[1].first - s[0].first) * 180 / M_PI;
}

TEST(Picture, SmallDrawingFourViewsAndACaption) {
  scratch_dir dir;
  const std::string drawing = read_file(fixtures / "small_pocket.cdl");
  dir.write("small_pocket.cdl", drawing);
  const program_result r = draw(dir, {"small_pocket.cdl", "small_pocket.svg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"small_pocket.cdl", "small_pocket.svg"}));

  drawn_sheet s;
  ASSERT_TRUE(read_sheet(dir.read("small_pocket.svg"), s));
  EXPECT_EQ(s.width, 1240);
  EXPECT_EQ(s.height, 760);
  ASSERT_EQ(s.views.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    const drawn_view& v = s.views[k];
    SCOPED_TRACE(v.id);
    EXPECT_EQ(v.id, all_views()[k]);
    EXPECT_GT(v.segments(), 0u);
    EXPECT_TRUE(v.holds_its_paths());
    EXPECT_GE(v.x, 20);
    EXPECT_LE(v.x + v.width, 1220 + 1e-9);  // the sum of two texts, rounded either way
    EXPECT_GE(v.y, 20);
    EXPECT_LE(v.y + v.height, 660 + 1e-9);
    EXPECT_TRUE(v.has_origin);  // the pocket starts at the origin
  }
  EXPECT_EQ(s.view("isometric")->axis_labels, (std::vector<std::string>{"X", "Y", "Z"}));
  EXPECT_EQ(s.view("top")->axis_labels, (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(s.view("front")->axis_labels, (std::vector<std::string>{"X", "Z"}));
  EXPECT_EQ(s.view("side")->axis_labels, (std::vector<std::string>{"Y", "Z"}));
  EXPECT_EQ(s.caption, (std::vector<std::string>{"small_pocket.cdl", "11 LINE records",
                                                 "X 0.000 to 20.000,  Y 0.000 to 10.000,  Z -2.000 to 5.000"}));
  // Frames apart: none overlaps another.
  for (const drawn_view& a : s.views) {
    for (const drawn_view& b : s.views) {
      if (&a == &b) continue;
      const bool apart = a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
                         b.y + b.height <= a.y;
      EXPECT_TRUE(apart) << a.id << " and " << b.id;
    }
  }
}

// Unit moves along X, Y and Z from one point: where each view puts each
// axis, and in the isometric view three directions 120 degrees apart.
TEST(Picture, AxesInEveryView) {
  scratch_dir dir;
  dir.write("axes.cdl", view +
                            "LINE  0.000,0.000,0.000,1.000,0.000,0.000,10,1,1\r\n"
                            "LINE  0.000,0.000,0.000,0.000,1.000,0.000,10,1,1\r\n"
                            "LINE  0.000,0.000,0.000,0.000,0.000,1.000,10,1,1\r\n");
  ASSERT_EQ(draw(dir, {"--colour-codes", "axes.cdl", "axes.svg"}).status, 0);
  drawn_sheet s;
  ASSERT_TRUE(read_sheet(dir.read("axes.svg"), s));
  const struct {
    const char* view;
    std::vector<double> degrees;  // of X, Y, Z; NAN: seen end on, a dot
  } cases[] = {
      {"isometric", {30, 150, 90}},
      {"top", {0, 90, NAN}},
      {"front", {0, NAN, 90}},
      {"side", {NAN, 0, 90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.view);
    const drawn_view& v = *s.view(c.view);
    ASSERT_EQ(v.paths.size(), 1u);
    ASSERT_EQ(v.paths[0].cls, "colour-10");
    // Each record starts back at the origin: three subpaths, or fewer where
    // a record is a dot on the origin itself.
    std::vector<double> seen;
    double unit = 0;
    for (const subpath& sp : v.paths[0].subpaths) {
      ASSERT_EQ(sp.size(), 2u);
      const double len = std::hypot(sp[1].first - sp[0].first, sp[1].second - sp[0].second);
      if (len == 0) continue;
      seen.push_back(degrees_of(sp));
      if (unit == 0) unit = len;
      EXPECT_NEAR(len, unit, 0.5);
    }
    std::vector<double> expected;
    for (double d : c.degrees) {
      if (!std::isnan(d)) expected.push_back(d);
    }
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t k = 0; k < seen.size(); ++k) EXPECT_NEAR(seen[k], expected[k], 0.1);
  }
}

TEST(Picture, LineEndsLfOrCrLfGiveTheSamePicture) {
  scratch_dir dir;
  std::string crlf = read_file(fixtures / "small_pocket.cdl");
  std::string lf;
  for (char c : crlf) {
    if (c != '\r') lf += c;
  }
  std::string mixed = lf;
  mixed.insert(mixed.find('\n'), "\r");  // only the VIEW record ends with CR LF
  dir.write("crlf.cdl", crlf);
  dir.write("lf.cdl", lf);
  dir.write("mixed.cdl", mixed);
  for (const char* name : {"crlf", "lf", "mixed"}) {
    EXPECT_EQ(draw(dir, {std::string(name) + ".cdl", std::string(name) + ".svg"}).status, 0) << name;
  }
  // The same but for the drawing's name in the caption.
  const auto without_name = [&](std::string svg, const std::string& name) {
    for (std::size_t at = svg.find(name); at != std::string::npos; at = svg.find(name)) svg.erase(at, name.size());
    return svg;
  };
  EXPECT_EQ(without_name(dir.read("lf.svg"), "lf.cdl"), without_name(dir.read("crlf.svg"), "crlf.cdl"));
  EXPECT_EQ(without_name(dir.read("mixed.svg"), "mixed.cdl"), without_name(dir.read("crlf.svg"), "crlf.cdl"));
}

// DOS text: the first Ctrl-Z ends the drawing, whatever follows it.
TEST(Picture, CtrlZEndsTheDrawing) {
  scratch_dir dir;
  const std::string drawing = read_file(fixtures / "small_pocket.cdl");
  dir.write("a.cdl", drawing);
  dir.write("b.cdl", drawing + "\x1a");
  dir.write("c.cdl", drawing + "\x1a" + "not a record\r\n\x1a" + std::string(5000, 'x'));
  for (const char* name : {"a", "b", "c"}) {
    const program_result r = draw(dir, {std::string(name) + ".cdl", std::string(name) + ".svg"});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.err, "") << name;
  }
  drawn_sheet a, c;
  ASSERT_TRUE(read_sheet(dir.read("a.svg"), a));
  ASSERT_TRUE(read_sheet(dir.read("c.svg"), c));
  EXPECT_EQ(c.caption[1], "11 LINE records");
  EXPECT_EQ(c.view("top")->paths.size(), a.view("top")->paths.size());
  EXPECT_EQ(c.view("top")->segments(), a.view("top")->segments());
}

// A drawing that comes through a pipe is read once and kept aside for the
// second reading: the picture is the one of the file.
TEST(Picture, DrawingFromAPipe) {
  scratch_dir dir;
  const std::string drawing = read_file(fixtures / "small_pocket.cdl");
  dir.write("d.cdl", drawing);
  ASSERT_EQ(draw(dir, {"d.cdl", "file.svg"}).status, 0);
  const program_result r = run_program(cdl2svg, {"/dev/stdin", "pipe.svg"}, {dir.path(), drawing, {}});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  drawn_sheet from_file, from_pipe;
  ASSERT_TRUE(read_sheet(dir.read("file.svg"), from_file));
  ASSERT_TRUE(read_sheet(dir.read("pipe.svg"), from_pipe));
  EXPECT_EQ(from_pipe.caption[0], "stdin");
  EXPECT_EQ(from_pipe.caption[1], from_file.caption[1]);
  EXPECT_EQ(from_pipe.caption[2], from_file.caption[2]);
  for (const std::string& id : all_views()) {
    EXPECT_EQ(from_pipe.view(id)->segments(), from_file.view(id)->segments()) << id;
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"d.cdl", "file.svg", "pipe.svg"}));
}

// "-" names standard input, a pipe here: the same picture as of the file,
// with "standard input" in the caption and the messages; the copy kept for
// the second reading leaves nothing behind.
TEST(Picture, DrawingNamedDashIsStandardInput) {
  scratch_dir dir;
  const std::string drawing = read_file(fixtures / "small_pocket.cdl");
  dir.write("d.cdl", drawing);
  ASSERT_EQ(draw(dir, {"d.cdl", "file.svg"}).status, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-", "pipe.svg"}, {"-c", "-", "codes.svg"}}) {
    const program_result r = run_program(cdl2svg, args, {dir.path(), drawing, {}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
  const auto without_name = [](std::string svg, const std::string& name) {
    for (std::size_t at = svg.find(name); at != std::string::npos; at = svg.find(name)) svg.erase(at, name.size());
    return svg;
  };
  EXPECT_EQ(without_name(dir.read("pipe.svg"), "standard input"), without_name(dir.read("file.svg"), "d.cdl"));
  drawn_sheet s;
  ASSERT_TRUE(read_sheet(dir.read("codes.svg"), s));
  EXPECT_EQ(s.caption[0], "standard input");
  const program_result bad = run_program(cdl2svg, {"-", "p.svg"}, {dir.path(), view + "ARC\r\n", {}});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "cdl2svg: standard input: line 2: not a LINE record\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"codes.svg", "d.cdl", "file.svg", "pipe.svg"}));
}

// The caption holds the drawing's file name without its folders, as text
// whatever its bytes.
TEST(Picture, CaptionNamesTheDrawingWhateverItsName) {
  scratch_dir dir;
  const std::string name = "a&b <\xe9>.cdl";  // a Latin-1 byte, not UTF-8
  dir.write(name, view + record);
  std::filesystem::create_directory(dir / "sub");
  dir.write("sub/part.cdl", view + record);
  ASSERT_EQ(draw(dir, {name, "p.svg"}).status, 0);
  ASSERT_EQ(draw(dir, {"./sub/part.cdl", "q.svg"}).status, 0);
  drawn_sheet p, q;
  ASSERT_TRUE(read_sheet(dir.read("p.svg"), p));
  ASSERT_TRUE(read_sheet(dir.read("q.svg"), q));
  EXPECT_EQ(p.caption, (std::vector<std::string>{"a&b <\xEF\xBF\xBD>.cdl", "1 LINE record",
                                                 "X 1.000 to 4.000,  Y 2.000 to 5.000,  Z 3.000 to 6.000"}));
  EXPECT_EQ(q.caption[0], "part.cdl");
}

// Drawings of odd shapes: every frame is of a readable size, holds its
// title and its axes, and lies apart from the others; a drawing whose
// records all stand at one point says so.
TEST(Picture, OddShapesGiveReadableFrames) {
  const struct {
    std::string records;
    const char* extents;
    const char* why;
  } cases[] = {
      {"LINE  12.500,-3.000,7.250,12.500,-3.000,7.250,10,1,1\r\nLINE  12.500,-3.000,7.250,12.500,-3.000,7.250,5,1,1\r\n",
       "every LINE record at one point: X 12.500,  Y -3.000,  Z 7.250", "all at one point"},
      {"LINE  0.000,0.000,0.000,50.000,0.000,0.000,10,1,1\r\n",
       "X 0.000 to 50.000,  Y 0.000 to 0.000,  Z 0.000 to 0.000", "one line"},
      {"LINE  0.000,0.000,0.000,50.000,0.000,0.000,10,1,1\r\nLINE  50.000,0.000,0.000,0.000,30.000,0.000,5,1,1\r\n",
       "X 0.000 to 50.000,  Y 0.000 to 30.000,  Z 0.000 to 0.000", "flat in Z"},
      {"LINE  0.000,0.000,0.000,1000.000,0.000,0.000,10,1,1\r\nLINE  1000.000,0.000,0.000,1000.000,1.000,-0.500,5,1,1\r\n",
       "X 0.000 to 1000.000,  Y 0.000 to 1.000,  Z -0.500 to 0.000", "a thousand times wider than high"},
      {"LINE  -340282346638528859811704183484516925440.000,340282346638528859811704183484516925440.000,"
       "-340282346638528859811704183484516925440.000,340282346638528859811704183484516925440.000,"
       "-340282346638528859811704183484516925440.000,340282346638528859811704183484516925440.000,10,1,1\r\n",
       "X -3.403e+38 to 3.403e+38,  Y -3.403e+38 to 3.403e+38,  Z -3.403e+38 to 3.403e+38",
       "the largest coordinates, in a caption that fits the sheet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    dir.write("d.cdl", view + c.records);
    ASSERT_EQ(draw(dir, {"d.cdl", "p.svg"}).status, 0);
    drawn_sheet s;
    ASSERT_TRUE(read_sheet(dir.read("p.svg"), s));
    EXPECT_EQ(s.caption[2], c.extents);
    const bool one_point = std::string_view(c.why) == "all at one point";
    for (const drawn_view& v : s.views) {
      SCOPED_TRACE(v.id);
      // A drawing at one point: a ring round it, in its colour, wider than
      // the origin's mark, inside the frame.
      EXPECT_EQ(v.marker.has_value(), one_point);
      if (v.marker) {
        EXPECT_EQ(v.marker_stroke, s.legend_fills.front());
        EXPECT_GT(v.marker_radius, 7);
        EXPECT_GE(v.marker->first - v.marker_radius, v.x);
        EXPECT_LE(v.marker->first + v.marker_radius, v.x + v.width);
        EXPECT_GE(v.marker->second - v.marker_radius, v.y);
        EXPECT_LE(v.marker->second + v.marker_radius, v.y + v.height);
      }
      EXPECT_GE(v.width, smallest_frame_width);
      EXPECT_GE(v.height, smallest_frame_height);
      EXPECT_TRUE(v.holds_its_paths());
      for (const drawn_view& w : s.views) {
        if (&v == &w) continue;
        EXPECT_TRUE(v.x + v.width <= w.x || w.x + w.width <= v.x || v.y + v.height <= w.y ||
                    w.y + w.height <= v.y);
      }
    }
  }
}

TEST(Picture, DrawingWithoutLineRecordsIsAnEmptySheet) {
  scratch_dir dir;
  dir.write("empty.cdl", view);
  const program_result r = draw(dir, {"empty.cdl", "empty.svg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  drawn_sheet s;
  ASSERT_TRUE(read_sheet(dir.read("empty.svg"), s));
  EXPECT_EQ(s.width, 1240);
  EXPECT_EQ(s.height, 760);
  ASSERT_EQ(s.views.size(), 4u);
  for (const drawn_view& v : s.views) {
    EXPECT_TRUE(v.paths.empty());
    EXPECT_FALSE(v.has_origin);
  }
  EXPECT_EQ(s.caption, (std::vector<std::string>{"empty.cdl", "0 LINE records", "no extents: no LINE record"}));
  EXPECT_EQ(s.legend, (std::vector<std::string>{"Z", "no depth: no LINE record"}));
  EXPECT_TRUE(s.legend_fills.empty());
}

// Each fault stops the program with its line, its message and status 1, and
// leaves no picture, not even a temporary file.
TEST(Malformed, MessageWithLineNumberAndNoPicture) {
  const std::string fields8 = "LINE  1.000,2.000,3.000,4.000,5.000,6.000,10,1\r\n";
  struct {
    std::string drawing;
    std::string message;  // after "cdl2svg: d.cdl: "
    const char* why;
  } const cases[] = {
      {"", "line 1: the drawing is empty, without its VIEW record\n", "an empty file"},
      {record, "line 1: not the VIEW record \"VIEW 1,1,0,0,0,1,0,0,0,1\"\n", "no VIEW record first"},
      {"VIEW 1,1,0,0,0,1,0,0,0,2\r\n", "line 1: not the VIEW record \"VIEW 1,1,0,0,0,1,0,0,0,1\"\n",
       "the VIEW fields are constants"},
      {view + record + view, "line 3: a second VIEW record\n", "a second VIEW record"},
      {view + record + fields8, "line 3: a LINE record of 8 fields, not 9\n", "a missing field"},
      {view + "LINE  1.000\r\n", "line 2: a LINE record of 1 fields, not 9\n", "most fields missing"},
      {view + "LINE  1.000,2.000,3.000,4.000,5.000,6.000,10,1,1,1\r\n",
       "line 2: a LINE record of more than 9 fields\n", "a field too many"},
      {view + "LINE  1.000,2.000,3.000,4.000,five,6.000,10,1,1\r\n", "line 2: field 5 is not a coordinate\n",
       "a non-number"},
      {view + "LINE  1.000,2.000,3.000,4.000,5.000,6.5,10,1,1\r\n", "line 2: field 6 is not a coordinate\n",
       "not three decimals"},
      {view + "LINE  1" + std::string(39, '0') + ".000,2.000,3.000,4.000,5.000,6.000,10,1,1\r\n",
       "line 2: field 1 is too large for a coordinate\n", "beyond the largest float"},
      {view + "LINE  1.000,2.000,3.000,4.000,5.000,6.000,7,1,1\r\n",
       "line 2: field 7 is not a colour code, 10 or 5\n", "an unknown colour code"},
      {view + "LINE  1.000,2.000,3.000,4.000,5.000,6.000,5,1,2\r\n", "line 2: field 9 is not 1\n",
       "the trailing constants"},
      {view + "LINE 1.000,2.000,3.000,4.000,5.000,6.000,10,1,1\r\n", "line 2: not a LINE record\n",
       "one space after LINE"},
      {view + "CIRCLE 1.000,2.000,3.000\r\n", "line 2: not a LINE record\n", "an unknown record"},
      {view + record + "\r\n" + record, "line 3: not a LINE record\n", "an empty line"},
      {view + "LINE  1.000,2.0\x1a" + record, "line 2: the last line is cut off before its line end\n",
       "a Ctrl-Z ends the drawing inside a record"},
      {"\x1a" + view, "line 1: the drawing is empty, without its VIEW record\n",
       "a Ctrl-Z before the VIEW record"},
      {view + record + "LINE  1.000,2.0", "line 3: the last line is cut off before its line end\n",
       "a truncated last line"},
      {view + record.substr(0, record.size() - 1), "line 2: the last line is cut off before its line end\n",
       "cut between CR and LF"},
      {view + std::string(5000, '1'), "line 2: a line longer than any record\n", "no line end at all"},
      {view + std::string(1025, '1'), "line 2: the last line is cut off before its line end\n",
       "a last line as long as the longest record and its CR"},
      {view + std::string(1026, '1'), "line 2: a line longer than any record\n",
       "a last line a byte longer than any"},
      {view + std::string(1026, '1') + "\n", "line 2: a line longer than any record\n",
       "a whole line a byte longer than any"},
      {view + std::string(1025, '1') + "\n", "line 2: not a LINE record\n", "a whole line as long as any"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    dir.write("d.cdl", c.drawing);
    const program_result r = draw(dir, {"d.cdl", "p.svg"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cdl2svg: d.cdl: " + c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"d.cdl"});
  }
}

TEST(Malformed, ExistingPictureLeftAsItWas) {
  scratch_dir dir;
  dir.write("d.cdl", view + "LINE  1.000,2.000\r\n");
  const std::string older = "<?xml version=\"1.0\"?>\n<svg>an older picture</svg>\n";
  dir.write("p.svg", older);
  EXPECT_EQ(draw(dir, {"d.cdl", "p.svg"}).status, 1);
  EXPECT_EQ(dir.read("p.svg"), older);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"d.cdl", "p.svg"}));
}

TEST(Arguments, WrongArgumentsGiveTheUsageLineAndStatus2) {
  struct {
    std::vector<std::string> args;
    const char* why;
  } const cases[] = {
      {{}, "no argument"},
      {{"-"}, "standard input, with no place for a picture beside it"},
      {{"d.cdl", "p.svg", "q.svg"}, "pictures among several drawings"},
      {{"d.cdl", "d.cdl", "p.SVG"}, "the same, in capitals"},
      {{"-v", "d.cdl", "p.svg"}, "an unknown option"},
      {{"d.cdl", "p.svg", "--colour-codes"}, "options come before the names"},
      {{"--colour", "d.cdl", "p.svg"}, "no abbreviation"},
      {{"d.cdl", "-"}, "no standard output as picture"},
      {{"-", "-"}, "standard input as drawing, still no standard output"},
      {{"--help", "d.cdl"}, "help takes no names"},
      {{"--", "-"}, "after --, a name that is not standard input, and only one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    dir.write("d.cdl", view + record);
    const program_result r = draw(dir, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, usage);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"d.cdl"});
  }
}

TEST(Arguments, HelpOnStandardOutput) {
  scratch_dir dir;
  for (const char* option : {"--help", "-h"}) {
    const program_result r = draw(dir, {option});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, usage +
                         "Draws the tool path of a CDL drawing as an SVG picture: an isometric view and the top,\n"
                         "front and right side views, coloured by height or, with --colour-codes (-c), by the\n"
                         "drawing's own colour codes. Without PICTURE.svg the picture is written beside the\n"
                         "drawing, under its name with .svg for its extension, as for a drawing dropped on the\n"
                         "program; so is each of several drawings. A drawing named - is read from standard input.\n"
                         "An existing file that is no SVG picture is never written over.\n");
    EXPECT_EQ(r.err, "");
  }
}

// One name, as when a drawing is dropped on the program: the picture is
// written beside the drawing under its name, .svg for its extension, and
// the program says so.
TEST(Arguments, OneNameWritesThePictureBesideTheDrawing) {
  struct {
    std::vector<std::string> args;
    const char* drawing;
    const char* picture;
  } const cases[] = {
      {{"d.cdl"}, "d.cdl", "d.svg"},
      {{"parts/bracket.cdl"}, "parts/bracket.cdl", "parts/bracket.svg"},
      {{"noext"}, "noext", "noext.svg"},
      {{"two.dots.cdl"}, "two.dots.cdl", "two.dots.svg"},
      {{"parts.v2/plain"}, "parts.v2/plain", "parts.v2/plain.svg"},
      {{".cdl"}, ".cdl", ".cdl.svg"},
      {{"-c", "d.cdl"}, "d.cdl", "d.svg"},
      {{"--", "-d.cdl"}, "-d.cdl", "-d.svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    scratch_dir dir;
    std::filesystem::create_directories(dir / "parts");
    std::filesystem::create_directories(dir / "parts.v2");
    dir.write(c.drawing, view + record);
    const program_result r = draw(dir, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "The picture " + std::string(c.picture) + " was written.\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / c.picture));
  }
  // A drawing named .svg would be its own picture: it is left as it was.
  scratch_dir dir;
  dir.write("odd.svg", view + record);
  const program_result r = draw(dir, {"odd.svg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "cdl2svg: odd.svg is the drawing itself\n");
  EXPECT_EQ(dir.read("odd.svg"), view + record);
}

TEST(Arguments, DoubleDashForNamesThatBeginWithADash) {
  scratch_dir dir;
  dir.write("-d.cdl", view + record);
  const program_result r = draw(dir, {"--", "-d.cdl", "-p.svg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"-d.cdl", "-p.svg"}));
  EXPECT_EQ(draw(dir, {"-c", "--", "-d.cdl", "-q.svg"}).status, 0);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"-d.cdl", "-p.svg", "-q.svg"}));
}

// The colour rule, by height or by the drawing's codes, in either spelling.
TEST(Arguments, ColourCodesOption) {
  scratch_dir dir;
  dir.write("d.cdl", view + record + "LINE  4.000,5.000,6.000,7.000,8.000,9.000,5,1,1\r\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"d.cdl", "height.svg"}, {"--colour-codes", "d.cdl", "codes.svg"},
        {"-c", "d.cdl", "c.svg"}}) {
    const program_result r = draw(dir, args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
  drawn_sheet height, codes;
  ASSERT_TRUE(read_sheet(dir.read("height.svg"), height));
  ASSERT_TRUE(read_sheet(dir.read("codes.svg"), codes));
  EXPECT_EQ(dir.read("c.svg"), dir.read("codes.svg"));
  for (const drawn_path& p : height.view("top")->paths) EXPECT_TRUE(p.cls.starts_with("height-")) << p.cls;
  std::vector<std::string> classes;
  for (const drawn_path& p : codes.view("top")->paths) classes.push_back(p.cls);
  std::sort(classes.begin(), classes.end());
  EXPECT_EQ(classes, (std::vector<std::string>{"colour-10", "colour-5"}));
  EXPECT_EQ(codes.legend, (std::vector<std::string>{"colour code 10", "colour code 5"}));
  // Two depths, each its own colour.
  EXPECT_EQ(height.legend_fills.size(), 2u);
}

// A machinist's pocket, converted by nc2cdl from pocket.nc: ten cutting
// depths from -12.5 to -1.5, a rapid plane at Z5 and clearance at Z25.
// Each depth has a colour of its own, the deeper ones lower in the front
// view; the moves above them share the clearance colour, named by the
// legend.
TEST(Picture, PocketDepthsInDistinctColours) {
  scratch_dir dir;
  dir.write("pocket.cdl", read_file(fixtures / "pocket.cdl"));
  ASSERT_EQ(draw(dir, {"pocket.cdl", "pocket.svg"}).status, 0);
  drawn_sheet s;
  ASSERT_TRUE(read_sheet(dir.read("pocket.svg"), s));
  ASSERT_EQ(s.legend_fills.size(), 11u);
  std::vector<std::string> fills = s.legend_fills;
  std::sort(fills.begin(), fills.end());
  EXPECT_EQ(std::unique(fills.begin(), fills.end()), fills.end());
  EXPECT_EQ(s.legend.front(), "Z");
  EXPECT_EQ(s.legend[1], "-12.500");
  EXPECT_EQ(s.legend[s.legend.size() - 2], "-1.500");
  EXPECT_EQ(s.legend.back(), "clearance: above Z -1.500");
  const drawn_view& front = *s.view("front");
  ASSERT_EQ(front.paths.size(), 11u);
  EXPECT_EQ(front.paths[0].cls, "clearance");
  EXPECT_EQ(front.paths[0].stroke, s.legend_fills.back());
  // Each depth's lowest point, from the deepest up: higher on the sheet each time.
  double previous = 1e9;
  for (int k = 0; k < 10; ++k) {
    const drawn_path& p = front.paths[static_cast<std::size_t>(10 - k)];
    EXPECT_EQ(p.cls, "height-" + std::to_string(k));
    EXPECT_EQ(p.stroke, s.legend_fills[static_cast<std::size_t>(k)]);
    double lowest = 0;
    for (const subpath& sp : p.subpaths) {
      for (const sheet_xy& q : sp) lowest = std::max(lowest, q.second);
    }
    EXPECT_LT(lowest, previous) << p.cls;
    previous = lowest;
  }
}

TEST(Files, FailuresNameTheFileAndTheReason) {
  struct {
    std::vector<std::string> args;
    std::string message;
    const char* why;
  } const cases[] = {
      {{"none.cdl", "p.svg"}, "cdl2svg: cannot open none.cdl: No such file or directory\n", "no drawing"},
      {{".", "p.svg"}, "cdl2svg: cannot read .: Is a directory\n", "a directory as drawing"},
      {{"d.cdl", "no/p.svg"}, "cdl2svg: cannot write no/p.svg: No such file or directory\n",
       "no such directory for the picture"},
      {{"d.cdl", "/dev/full"}, "cdl2svg: cannot write /dev/full: No space left on device\n", "a full device"},
      {{"d.cdl", "p.svg"}, "cdl2svg: p.svg is the drawing itself\n", "the picture's name a link to the drawing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    dir.write("d.cdl", view + record);
    if (c.message.find("itself") != std::string::npos) std::filesystem::create_symlink("d.cdl", dir.path() / "p.svg");
    const program_result r = draw(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    if (c.message.find("itself") == std::string::npos) {
      EXPECT_EQ(dir.names(), std::vector<std::string>{"d.cdl"});
    }
    EXPECT_EQ(dir.read("d.cdl"), view + record);
  }
}

// An existing file under the picture's name that does not begin as an SVG
// picture (a drawing, an NC program, a page, an empty file) is left as it
// was, whether the name was given or made beside the drawing; a picture
// that cdl2svg or another program wrote is replaced.
TEST(Files, AFileThatIsNoPictureIsNeverWrittenOver) {
  const struct {
    std::string old;
    bool replaced;
    const char* why;
  } cases[] = {
      {view + record, false, "a drawing"},
      {"%\r\nO1001\r\nG00 X0. Y0. Z5.\r\n", false, "an NC program"},
      {"", false, "an empty file"},
      {"<!DOCTYPE html>\n<html><body><svg></svg></body></html>\n", false, "a page with an svg inside"},
      {std::string("\x89PNG\r\n\x1a\n\0\0", 10), false, "a PNG image"},
      {"<?xml version=\"1.0\"?>\n<note>not a picture</note>\n", false, "XML that is no SVG"},
      {"<?xml version=\"1.0\"?>\n<html><svg></svg></html>\n", false, "XML whose svg is not the first element"},
      {"<svgfont/>", false, "an element that only begins like svg"},
      {"<?xml version=\"1.0\"?>\n<!-- made elsewhere -->\n<!DOCTYPE svg>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
       true, "an SVG picture after a comment and a document type"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>\n", true,
       "an SVG picture"},
      {"\xEF\xBB\xBF<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>", true, "an svg element after a byte order mark"},
  };
  for (const auto& c : cases) {
    for (const bool named : {true, false}) {
      SCOPED_TRACE(std::string(c.why) + (named ? ", named" : ", beside the drawing"));
      scratch_dir dir;
      dir.write("d.cdl", view + record);
      dir.write("d.svg", c.old);
      const program_result r =
          draw(dir, named ? std::vector<std::string>{"d.cdl", "d.svg"} : std::vector<std::string>{"d.cdl"});
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"d.cdl", "d.svg"}));
      if (c.replaced) {
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(dir.read("d.svg").starts_with("<?xml"));
        EXPECT_NE(dir.read("d.svg"), c.old);
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "cdl2svg: d.svg is no SVG picture: it is left as it was, and nothing is written\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir.read("d.svg"), c.old);
      }
    }
  }
  // A picture from an earlier run is replaced.
  scratch_dir dir;
  dir.write("d.cdl", view + record);
  ASSERT_EQ(draw(dir, {"d.cdl"}).status, 0);
  dir.write("d.cdl", view + record + record);
  ASSERT_EQ(draw(dir, {"d.cdl"}).status, 0);
  drawn_sheet s;
  ASSERT_TRUE(read_sheet(dir.read("d.svg"), s));
  EXPECT_EQ(s.caption[1], "2 LINE records");
}

// Several names, as files dropped together on the program give them: each
// drawing gets its own picture beside it, and a name that is no drawing
// (an NC program dropped with its drawing, a name of nothing) is refused
// without stopping the others or being written over.
TEST(Arguments, SeveralDrawingsEachGetTheirOwnPicture) {
  const std::string nc = "%\r\nG00 X0. Y0. Z5.\r\n";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
    std::vector<std::string> names;  // in the folder after the run
    const char* why;
  } cases[] = {
      {{"d.cdl", "e.cdl"}, 0, "The picture d.svg was written.\nThe picture e.svg was written.\n", "",
       {"d.cdl", "d.svg", "e.cdl", "e.svg", "part.nc"}, "two drawings"},
      {{"d.cdl", "part.nc"}, 1, "The picture d.svg was written.\n",
       "cdl2svg: part.nc: line 1: not the VIEW record \"VIEW 1,1,0,0,0,1,0,0,0,1\"\n",
       {"d.cdl", "d.svg", "e.cdl", "part.nc"}, "a drawing and its NC program"},
      {{"part.nc", "d.cdl", "none.cdl", "e.cdl"}, 1,
       "The picture d.svg was written.\nThe picture e.svg was written.\n",
       "cdl2svg: part.nc: line 1: not the VIEW record \"VIEW 1,1,0,0,0,1,0,0,0,1\"\n"
       "cdl2svg: cannot open none.cdl: No such file or directory\n",
       {"d.cdl", "d.svg", "e.cdl", "e.svg", "part.nc"}, "four names, two of them no drawing"},
      {{"d.cdl", "d.cdl"}, 0, "The picture d.svg was written.\nThe picture d.svg was written.\n", "",
       {"d.cdl", "d.svg", "e.cdl", "part.nc"}, "the same drawing twice"},
      {{"-c", "d.cdl", "e.cdl"}, 0, "The picture d.svg was written.\nThe picture e.svg was written.\n", "",
       {"d.cdl", "d.svg", "e.cdl", "e.svg", "part.nc"}, "the option for every drawing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    dir.write("d.cdl", view + record);
    dir.write("e.cdl", view + record + record);
    dir.write("part.nc", nc);
    const program_result r = draw(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(dir.names(), c.names);
    EXPECT_EQ(dir.read("part.nc"), nc);
    EXPECT_EQ(dir.read("d.cdl"), view + record);
    for (const std::string& name : dir.names()) {
      if (!name.ends_with(".svg")) continue;
      drawn_sheet s;
      ASSERT_TRUE(read_sheet(dir.read(name), s));
      EXPECT_EQ(s.caption[0], name.substr(0, 1) + ".cdl");
      EXPECT_EQ(s.caption[1], name == "d.svg" ? "1 LINE record" : "2 LINE records");
      const bool codes = c.args[0] == "-c";
      for (const drawn_path& p : s.view("top")->paths) EXPECT_EQ(p.cls.starts_with("colour-"), codes) << p.cls;
    }
  }
}

// A disk that fills up half way: the picture is not left half written
// under its name, nor under a temporary one, and an older one stays.
TEST(Files, PictureCutShortByTheFileSizeLimitIsNotLeft) {
  scratch_dir dir;
  std::string drawing = view;
  for (int k = 0; k < 2000; ++k) drawing += record;
  dir.write("d.cdl", drawing);
  const std::string older = "<?xml version=\"1.0\"?>\n<svg>an older picture</svg>\n";
  dir.write("p.svg", older);
  const program_result r = run_program(cdl2svg, {"d.cdl", "p.svg"}, {dir.path(), {}, 4096});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.err, "cdl2svg: cannot write p.svg: File too large\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"d.cdl", "p.svg"}));
  EXPECT_EQ(dir.read("p.svg"), older);
}

TEST(Files, OlderPictureReplacedWholeAndALinkKept) {
  scratch_dir dir;
  dir.write("d.cdl", view);
  dir.write("real.svg", "<?xml version=\"1.0\"?>\n<svg>" + std::string(100000, '~') + "</svg>\n");
  std::filesystem::create_symlink("real.svg", dir / "p.svg");
  ASSERT_EQ(draw(dir, {"d.cdl", "p.svg"}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "p.svg"));
  const std::string svg = dir.read("real.svg");
  EXPECT_EQ(svg.find('~'), std::string::npos);
  drawn_sheet s;
  EXPECT_TRUE(read_sheet(svg, s));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"d.cdl", "p.svg", "real.svg"}));
}

// The picture gets the mode of any new file: 0666 less the umask, not the
// 0600 of a temporary file.
TEST(Files, PictureModeFollowsTheUmask) {
  scratch_dir dir;
  dir.write("d.cdl", view);
  const mode_t old = umask(027);
  const program_result r = draw(dir, {"d.cdl", "p.svg"});
  umask(old);
  ASSERT_EQ(r.status, 0);
  struct stat st;
  ASSERT_EQ(stat((dir / "p.svg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A million records that go back and forth over a part: the picture is
// bounded by its pixels, not by the records. How long it takes is measured
// by hand, not asserted.
TEST(Size, AMillionRecordsMakeABoundedPicture) {
  scratch_dir dir;
  std::string drawing = view;
  drawing.reserve(view.size() + 1000000 * 50);
  for (int k = 0; k < 1000000; ++k) {
    const int x = k % 1000, y = k / 1000;
    drawing += "LINE  " + std::to_string(x) + ".000," + std::to_string(y) + ".000,0.000," +
               std::to_string(x + 1) + ".000," + std::to_string(y) + ".500,-1.000," + (k % 2 ? "10" : "5") +
               ",1,1\r\n";
  }
  dir.write("big.cdl", drawing);
  drawing = {};
  const program_result r = draw(dir, {"big.cdl", "big.svg"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string svg = dir.read("big.svg");
  EXPECT_LE(svg.size(), 16'000'000u);
  drawn_sheet s;
  ASSERT_TRUE(read_sheet(svg, s));
  EXPECT_LE(s.elements, 10'000u);
  EXPECT_EQ(s.caption[1], "1000000 LINE records");
  // From the front and the side the raster is seen edge on, a fifth of a
  // pixel high: its rows fall on one or two rows of the grid.
  for (const drawn_view& v : s.views) {
    EXPECT_GT(v.segments(), v.id == "isometric" || v.id == "top" ? 100000u : 10u) << v.id;
    EXPECT_TRUE(v.holds_its_paths()) << v.id;
  }
}

// A million random moves over a 1023 by 1023 square: far too many for
// paths, so each view is a raster of its pixels, and the top view is the
// square solidly inked, the isometric view the box's outline filled.
TEST(Size, AMillionRandomMovesInkTheSquare) {
  scratch_dir dir;
  std::string drawing = view;
  drawing.reserve(view.size() + 1000000 * 56);
  std::uint64_t r = 41;
  int x = 0, y = 0, z = 0;
  for (int k = 0; k < 1000000; ++k) {
    r = r * 6364136223846793005u + 1442695040888963407u;
    const int nx = static_cast<int>(r >> 40 & 1023), ny = static_cast<int>(r >> 20 & 1023),
              nz = static_cast<int>(r >> 8 & 15);
    drawing += "LINE  " + std::to_string(x) + ".000," + std::to_string(y) + ".000," + std::to_string(z) + ".000," +
               std::to_string(nx) + ".000," + std::to_string(ny) + ".000," + std::to_string(nz) + ".000," +
               (k % 2 ? "10" : "5") + ",1,1\r\n";
    x = nx, y = ny, z = nz;
  }
  dir.write("random.cdl", drawing);
  drawing = {};
  const program_result run = draw(dir, {"random.cdl", "random.svg"});
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string svg = dir.read("random.svg");
  EXPECT_LE(svg.size(), 16'000'000u);
  drawn_sheet s;
  ASSERT_TRUE(read_sheet(svg, s));
  EXPECT_LE(s.elements, 10'000u);
  for (const drawn_view& v : s.views) {
    SCOPED_TRACE(v.id);
    ASSERT_TRUE(v.raster);
    EXPECT_GT(v.raster->inked_count(), v.id == "isometric" ? 100000u : 500u);
  }
  // The top view: the inked pixels make a square, and every pixel inside
  // it is inked.
  const drawn_view& top = *s.view("top");
  const indexed_image& image = *top.raster;
  std::size_t blank_inside = 0;
  std::size_t left = image.width, right = 0, upper = image.height, lower = 0;
  for (std::size_t py = 0; py < image.height; ++py) {
    for (std::size_t px = 0; px < image.width; ++px) {
      if (!image.inked(px, py)) continue;
      left = std::min(left, px), right = std::max(right, px);
      upper = std::min(upper, py), lower = std::max(lower, py);
    }
  }
  ASSERT_GT(right, left + 100);
  ASSERT_GT(lower, upper + 100);
  EXPECT_NEAR(static_cast<double>(right - left), static_cast<double>(lower - upper), 2.0);  // a square
  for (std::size_t py = upper + 1; py < lower; ++py) {
    for (std::size_t px = left + 1; px < right; ++px) blank_inside += !image.inked(px, py);
  }
  EXPECT_EQ(blank_inside, 0u);
}

// The README's picture is what its two commands make of the sample program.
TEST(Readme, PictureIsWhatTheCommandsMake) {
  scratch_dir dir;
  dir.write("bracket.nc", read_file(doc / "bracket.nc"));
  const program_result conversion = run_program(nc2cdl, {}, {dir.path(), "bracket.nc bracket.cdl\n", {}});
  ASSERT_EQ(conversion.status, 0) << conversion.out;
  ASSERT_EQ(draw(dir, {"bracket.cdl", "bracket.svg"}).status, 0);
  EXPECT_EQ(dir.read("bracket.svg"), read_file(doc / "bracket.svg"));
}

}  // namespace
