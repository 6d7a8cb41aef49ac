// The built cdl2svg as a user runs it: real files in a directory of its own,
// every message pinned whole, the picture read back as XML.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "process_run.h"
#include "xml_check.h"

namespace {

const std::string cdl2svg = CDL2SVG_BINARY;
const std::string nc2cdl = NC2CDL_BINARY;
const std::filesystem::path fixtures = PREVIEW_FIXTURES;
const std::filesystem::path doc = PROJECT_DOC;

const std::string usage = "usage: cdl2svg DRAWING.cdl PICTURE.svg\n";
const std::string view = "VIEW 1,1,0,0,0,1,0,0,0,1\r\n";
const std::string record = "LINE  1.000,2.000,3.000,4.000,5.000,6.000,10,1,1\r\n";

program_result draw(const scratch_dir& dir, const std::vector<std::string>& args) {
  return run_program(cdl2svg, args, {dir.path(), {}, {}});
}

// The polylines of a picture, each as its list of points, by colour code.
struct picture {
  double width = 0, height = 0;
  std::vector<std::vector<std::pair<double, double>>> odd_lines, even_lines;  // codes 10 and 5
  std::string stroke_odd, stroke_even;
};

double number(const std::string& t) {
  double v = NAN;
  std::from_chars(t.data(), t.data() + t.size(), v);
  return v;
}

std::vector<std::pair<double, double>> points_of(const std::string& list) {
  std::vector<std::pair<double, double>> points;
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t blank = list.find(' ', at);
    if (blank == std::string::npos) blank = list.size();
    const std::string pair = list.substr(at, blank - at);
    const std::size_t comma = pair.find(',');
    points.emplace_back(number(pair.substr(0, comma)), number(pair.substr(comma + 1)));
    at = blank + 1;
  }
  return points;
}

// Reads a picture the way a viewer would have to: well-formed XML, an svg
// root whose view box is the picture, one group per colour code.
testing::AssertionResult read_picture(const std::string& text, picture& p) {
  const xml_parse x = parse_xml(text);
  if (!x.root) return testing::AssertionFailure() << "not well-formed XML: " << x.error;
  const xml_element& svg = *x.root;
  if (svg.name != "svg" || svg.attribute("xmlns") != "http://www.w3.org/2000/svg") {
    return testing::AssertionFailure() << "the root is not an SVG element";
  }
  p.width = number(svg.attribute("width").value_or(""));
  p.height = number(svg.attribute("height").value_or(""));
  if (svg.attribute("viewBox") != "0 0 " + *svg.attribute("width") + " " + *svg.attribute("height")) {
    return testing::AssertionFailure() << "the view box is not the picture";
  }
  const auto outer = svg.all("g");
  if (outer.size() != 1) return testing::AssertionFailure() << outer.size() << " outer groups";
  for (const xml_element* g : outer[0]->all("g")) {
    const std::string cls = g->attribute("class").value_or("");
    auto& lines = cls == "colour-10" ? p.odd_lines : p.even_lines;
    (cls == "colour-10" ? p.stroke_odd : p.stroke_even) = g->attribute("stroke").value_or("");
    if (cls != "colour-10" && cls != "colour-5") return testing::AssertionFailure() << "group " << cls;
    for (const xml_element& e : g->children) {
      if (e.name != "polyline") return testing::AssertionFailure() << "a " << e.name << " in a group";
      lines.push_back(points_of(e.attribute("points").value_or("")));
    }
  }
  return testing::AssertionSuccess();
}

// Counts the records of a drawing by colour code, from its text.
std::pair<std::size_t, std::size_t> records_by_colour(const std::string& drawing) {
  std::size_t odd = 0, even = 0;
  for (std::size_t at = drawing.find("LINE  "); at != std::string::npos; at = drawing.find("LINE  ", at + 1)) {
    const std::string line = drawing.substr(at, drawing.find('\n', at) - at);
    if (line.find(",10,1,1") != std::string::npos) ++odd;
    else if (line.find(",5,1,1") != std::string::npos) ++even;
  }
  return {odd, even};
}

TEST(Picture, SmallDrawingOnePolylinePerRecordInsideTheViewBox) {
  scratch_dir dir;
  const std::string drawing = read_file(fixtures / "small_pocket.cdl");
  dir.write("small_pocket.cdl", drawing);
  const program_result r = draw(dir, {"small_pocket.cdl", "small_pocket.svg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"small_pocket.cdl", "small_pocket.svg"}));

  picture p;
  ASSERT_TRUE(read_picture(dir.read("small_pocket.svg"), p));
  const auto [odd, even] = records_by_colour(drawing);
  EXPECT_EQ(odd + even, 11u);
  EXPECT_EQ(p.odd_lines.size(), odd);
  EXPECT_EQ(p.even_lines.size(), even);
  EXPECT_NE(p.stroke_odd, p.stroke_even);
  EXPECT_FALSE(p.stroke_odd.empty());

  double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
  for (const auto* lines : {&p.odd_lines, &p.even_lines}) {
    for (const auto& line : *lines) {
      ASSERT_EQ(line.size(), 2u);
      for (const auto& [x, y] : line) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  // Fitted with a margin: inside the view box, and no more than the margin
  // and a pixel of rounding from it on the wider side.
  EXPECT_GE(left, 20);
  EXPECT_GE(top, 20);
  EXPECT_LE(right, p.width - 20);
  EXPECT_LE(bottom, p.height - 20);
  EXPECT_NEAR(std::max(right - left, bottom - top), 760, 0.01);
}

// Unit moves along X, Y and Z from one point: the three axes of an
// isometric view, 120 degrees apart and of one length on the picture.
TEST(Picture, IsometricAxes) {
  scratch_dir dir;
  dir.write("axes.cdl", view +
                            "LINE  0.000,0.000,0.000,1.000,0.000,0.000,10,1,1\r\n"
                            "LINE  0.000,0.000,0.000,0.000,1.000,0.000,10,1,1\r\n"
                            "LINE  0.000,0.000,0.000,0.000,0.000,1.000,10,1,1\r\n");
  ASSERT_EQ(draw(dir, {"axes.cdl", "axes.svg"}).status, 0);
  picture p;
  ASSERT_TRUE(read_picture(dir.read("axes.svg"), p));
  ASSERT_EQ(p.odd_lines.size(), 3u);
  const double degrees[] = {30, 150, 90};  // X right and up, Y left and up, Z up
  const auto& first = p.odd_lines[0];
  const double unit = std::hypot(first[1].first - first[0].first, first[1].second - first[0].second);
  for (std::size_t k = 0; k < 3; ++k) {
    const auto& l = p.odd_lines[k];
    const double dx = l[1].first - l[0].first, dy = l[1].second - l[0].second;
    EXPECT_NEAR(std::atan2(-dy, dx) * 180 / M_PI, degrees[k], 0.1) << "axis " << k;
    EXPECT_NEAR(std::hypot(dx, dy), unit, 0.02) << "axis " << k;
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
  EXPECT_EQ(dir.read("lf.svg"), dir.read("crlf.svg"));
  EXPECT_EQ(dir.read("mixed.svg"), dir.read("crlf.svg"));
}

TEST(Picture, DrawingWithoutLineRecordsIsAnEmptyPicture) {
  scratch_dir dir;
  dir.write("empty.cdl", view);
  const program_result r = draw(dir, {"empty.cdl", "empty.svg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  picture p;
  ASSERT_TRUE(read_picture(dir.read("empty.svg"), p));
  EXPECT_TRUE(p.odd_lines.empty());
  EXPECT_TRUE(p.even_lines.empty());
  EXPECT_GT(p.width, 0);
  EXPECT_GT(p.height, 0);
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
      {view + record + "\x1a", "line 3: the last line is cut off before its line end\n",
       "a Ctrl-Z, which nc2cdl never writes"},
      {view + record + "LINE  1.000,2.0", "line 3: the last line is cut off before its line end\n",
       "a truncated last line"},
      {view + record.substr(0, record.size() - 1), "line 2: the last line is cut off before its line end\n",
       "cut between CR and LF"},
      {view + std::string(5000, '1'), "line 2: a line longer than any record\n", "no line end at all"},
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
  dir.write("p.svg", "an older picture");
  EXPECT_EQ(draw(dir, {"d.cdl", "p.svg"}).status, 1);
  EXPECT_EQ(dir.read("p.svg"), "an older picture");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"d.cdl", "p.svg"}));
}

TEST(Arguments, WrongArgumentsGiveTheUsageLineAndStatus2) {
  struct {
    std::vector<std::string> args;
    const char* why;
  } const cases[] = {
      {{}, "no argument"},
      {{"d.cdl"}, "the picture missing"},
      {{"d.cdl", "p.svg", "q.svg"}, "one too many"},
      {{"-v", "d.cdl", "p.svg"}, "an unknown option"},
      {{"d.cdl", "-"}, "no standard output as picture"},
      {{"--help", "d.cdl"}, "help takes no names"},
      {{"--", "d.cdl"}, "the picture missing after --"},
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
    EXPECT_EQ(r.out, usage + "Draws the wireframe of a CDL drawing as an SVG picture in an isometric view.\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Arguments, DoubleDashForNamesThatBeginWithADash) {
  scratch_dir dir;
  dir.write("-d.cdl", view + record);
  const program_result r = draw(dir, {"--", "-d.cdl", "-p.svg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"-d.cdl", "-p.svg"}));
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
      {{"d.cdl", "d.cdl"}, "cdl2svg: d.cdl is the drawing itself\n", "the picture over the drawing"},
      {{"d.cdl", "./d.cdl"}, "cdl2svg: ./d.cdl is the drawing itself\n", "the same, spelt otherwise"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    dir.write("d.cdl", view + record);
    const program_result r = draw(dir, c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"d.cdl"});
    EXPECT_EQ(dir.read("d.cdl"), view + record);
  }
}

// A disk that fills up half way: the picture is not left half written
// under its name, nor under a temporary one, and an older one stays.
TEST(Files, PictureCutShortByTheFileSizeLimitIsNotLeft) {
  scratch_dir dir;
  std::string drawing = view;
  for (int k = 0; k < 2000; ++k) drawing += record;
  dir.write("d.cdl", drawing);
  dir.write("p.svg", "an older picture");
  const program_result r = run_program(cdl2svg, {"d.cdl", "p.svg"}, {dir.path(), {}, 4096});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.err, "cdl2svg: cannot write p.svg: File too large\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"d.cdl", "p.svg"}));
  EXPECT_EQ(dir.read("p.svg"), "an older picture");
}

TEST(Files, OlderPictureReplacedWholeAndALinkKept) {
  scratch_dir dir;
  dir.write("d.cdl", view);
  dir.write("real.svg", std::string(100000, '~'));
  std::filesystem::create_symlink("real.svg", dir / "p.svg");
  ASSERT_EQ(draw(dir, {"d.cdl", "p.svg"}).status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "p.svg"));
  const std::string svg = dir.read("real.svg");
  EXPECT_EQ(svg.find('~'), std::string::npos);
  picture p;
  EXPECT_TRUE(read_picture(svg, p));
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

// A million records: the picture holds every one. How long it takes is
// measured by hand, not asserted.
TEST(Size, AMillionRecords) {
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
  std::size_t polylines = 0;
  for (std::size_t at = svg.find("<polyline "); at != std::string::npos; at = svg.find("<polyline ", at + 1)) {
    ++polylines;
  }
  EXPECT_EQ(polylines, 1000000u);
  EXPECT_TRUE(svg.ends_with("</g>\n</svg>\n"));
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
