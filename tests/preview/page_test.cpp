// cdl2html's page: its blocks decoded here, apart from the page's own
// script, must give back every record; the built program as a user runs
// it, its messages pinned whole.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <random>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "png_read.h"
#include "preview/cdl2html.h"
#include "preview/html_page.h"
#include "process_run.h"
#include "scratch_dir.h"

namespace {

const std::string cdl2html = CDL2HTML_BINARY;
const std::string view = "VIEW 1,1,0,0,0,1,0,0,0,1\r\n";
const std::string usage =
    "usage: cdl2html DRAWING.cdl [PAGE.html]\n"
    "       cdl2html DRAWING.cdl DRAWING.cdl...\n";

struct vertex {
  double x, y, z;
  bool jump, code5;
};
struct block {
  std::uint32_t records = 0;
  double step = 0;
  bool exact = false;  // every coordinate to the thousandth
  std::vector<vertex> vertices;
};

std::uint32_t u32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
  return v;
}
double f64(const std::string& b, std::size_t at) {
  std::uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(k)]);
  double d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}

// The header and the planes of one block's bytes.
block decode(const std::string& bytes) {
  block b;
  EXPECT_EQ(u32(bytes, 0), block_magic);
  const std::size_t n = u32(bytes, 4);
  b.records = u32(bytes, 8);
  const std::uint32_t fine = u32(bytes, 12);
  const double origin[3] = {f64(bytes, 16), f64(bytes, 24), f64(bytes, 32)};
  b.step = f64(bytes, 40);
  EXPECT_EQ(bytes.size(), block_header_bytes + (fine ? 11 : 8) * n);
  if (fine) {
    EXPECT_EQ(b.step, 0.001 * fine);
  }
  std::vector<std::uint16_t> streams[4];
  for (std::size_t a = 0; a < 4; ++a) {
    std::uint16_t v = 0;
    const std::size_t at = block_header_bytes + 2 * n * a;
    for (std::size_t k = 0; k < n; ++k) {
      const auto delta = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at + k]) |
                                                    static_cast<unsigned char>(bytes[at + n + k]) << 8);
      v = static_cast<std::uint16_t>(v + delta);
      streams[a].push_back(v);
    }
  }
  // The thousandths below the steps: how many thousandths a coordinate
  // lies from the origin is its step times fine and these.
  std::vector<std::uint32_t> thousandths[3];
  for (std::size_t a = 0; a < 3; ++a) {
    std::uint32_t below = 0;
    for (std::size_t k = 0; k < n; ++k) {
      if (fine) below = (below + static_cast<unsigned char>(bytes[block_header_bytes + 8 * n + a * n + k])) % fine;
      thousandths[a].push_back(fine ? streams[a][k] * fine + below : 0);
    }
  }
  b.exact = fine != 0 || b.step == 0.001;
  const auto at = [&](std::size_t a, std::size_t k) {
    return fine ? origin[a] + thousandths[a][k] * 0.001 : origin[a] + streams[a][k] * b.step;
  };
  for (std::size_t k = 0; k < n; ++k) {
    b.vertices.push_back({at(0, k), at(1, k), at(2, k), (streams[3][k] & 1) != 0, (streams[3][k] & 2) != 0});
  }
  return b;
}

// The bytes that a block's element stands for, as the page reads them: one
// character a byte, "=" and the byte plus 64 for those escaped.
std::string bytes_of_text(std::string_view text) {
  std::string bytes;
  for (std::size_t k = 0; k < text.size(); ++k) {
    EXPECT_TRUE(text[k] != '\0' && text[k] != '\r' && text[k] != '<');
    bytes += text[k] == '=' ? static_cast<char>(text[++k] - 64) : text[k];
  }
  return bytes;
}

// Every block element of a page, inflated and decoded.
std::vector<block> blocks_of(const std::string& page) {
  std::vector<block> out;
  const std::string open = "<script type=\"text/plain\" class=\"block\">";
  for (std::size_t at = page.find(open); at != std::string::npos; at = page.find(open, at)) {
    at += open.size();
    const std::size_t end = page.find("</script>", at);
    const std::string deflated = bytes_of_text(std::string_view(page).substr(at, end - at));
    std::string bytes(64 << 20, '\0');
    uLongf size = static_cast<uLongf>(bytes.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(bytes.data()), &size,
                         reinterpret_cast<const Bytef*>(deflated.data()), static_cast<uLong>(deflated.size())),
              Z_OK);
    bytes.resize(size);
    out.push_back(decode(bytes));
  }
  return out;
}

// The records the blocks give, in order: one for each vertex that is no
// jump, from the vertex before it; each within half a step of the record.
void expect_records(const std::vector<block>& blocks, const std::vector<line_segment>& records) {
  std::size_t next = 0;
  for (const block& b : blocks) {
    std::uint32_t in_block = 0;
    ASSERT_FALSE(b.vertices.empty());
    EXPECT_TRUE(b.vertices[0].jump);
    for (std::size_t k = 1; k < b.vertices.size(); ++k) {
      const vertex& v = b.vertices[k];
      if (v.jump) continue;
      ++in_block;
      ASSERT_LT(next, records.size());
      const line_segment& s = records[next++];
      const vertex& u = b.vertices[k - 1];
      const double tolerance =
          (b.exact ? 0.0005 : b.step / 2) + 1e-9 * (1 + std::abs(s.x1) + std::abs(s.y1) + std::abs(s.z1));
      EXPECT_NEAR(u.x, s.x1, tolerance);
      EXPECT_NEAR(u.y, s.y1, tolerance);
      EXPECT_NEAR(u.z, s.z1, tolerance);
      EXPECT_NEAR(v.x, s.x2, tolerance);
      EXPECT_NEAR(v.y, s.y2, tolerance);
      EXPECT_NEAR(v.z, s.z2, tolerance);
      EXPECT_EQ(v.code5, s.colour == colour_code::even_line);
    }
    EXPECT_EQ(in_block, b.records);
  }
  EXPECT_EQ(next, records.size());
}

// Runs of records and jumps, a part far from the origin and one with
// coordinates a thousandth apart, more vertices than a block holds: every
// record comes back, as near as its block's step, exact thousandths where
// a block spans less than 65.535 units.
TEST(Page, BlocksGiveBackEveryRecord) {
  std::vector<line_segment> records;
  float x = 0, y = 0, z = 0;
  const auto to = [&](float nx, float ny, float nz) {
    records.push_back({x, y, z, nx, ny, nz, records.size() % 2 ? colour_code::odd_line : colour_code::even_line});
    x = nx, y = ny, z = nz;
  };
  for (int k = 0; k < 70000; ++k) to(static_cast<float>(k % 50) * 0.001f, static_cast<float>(k / 50) * 0.01f, -1);
  for (int k = 0; k < 3000; ++k) {
    x = 1e6f + static_cast<float>(k);  // a jump each time, far out
    to(x + 0.5f, 2e6f, static_cast<float>(k % 7));
  }
  to(-1e30f, 1e30f, 0);
  // A small square after the huge record: a block of its own, in thousandths.
  x = 5, y = 5, z = 0;
  for (const auto& [nx, ny] : {std::pair{6.f, 5.f}, {6.f, 6.f}, {5.f, 6.f}, {5.f, 5.f}}) to(nx, ny, 0);
  page_chunk chunk;
  for (const line_segment& s : records) chunk.take(s);
  chunk.end_of_chunk();
  const std::vector<block> blocks = blocks_of(chunk.text());
  ASSERT_GE(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].vertices.size(), most_block_vertices);
  EXPECT_EQ(blocks[0].step, 0.001);
  EXPECT_EQ(blocks.back().step, 0.001);
  EXPECT_EQ(blocks.back().records, 4u);
  expect_records(blocks, records);
}

// A block hundreds of units across, as a part is: its steps are several
// thousandths, and the thousandths below them come back too, so that each
// coordinate the page shows is the one its record gives.
TEST(Page, WideBlocksKnowEveryCoordinateToTheThousandth) {
  std::vector<line_segment> records;
  std::vector<std::array<long, 6>> texts;  // each record's coordinates in thousandths, as its text gives them
  std::mt19937 random(7);
  float x = 0, y = 0, z = 0;
  for (int k = 0; k < 20000; ++k) {
    const int t[3] = {static_cast<int>(random() % 800001) - 400000, static_cast<int>(random() % 800001) - 400000,
                      static_cast<int>(random() % 100001) - 50000};
    char line[96];
    std::snprintf(line, sizeof line, "%.3f,%.3f,%.3f", t[0] / 1000.0, t[1] / 1000.0, t[2] / 1000.0);
    line_segment s{x, y, z, 0, 0, 0, colour_code::odd_line};
    std::sscanf(line, "%f,%f,%f", &s.x2, &s.y2, &s.z2);
    records.push_back(s);
    x = s.x2, y = s.y2, z = s.z2;
    texts.push_back({0, 0, 0, t[0], t[1], t[2]});
  }
  page_chunk chunk;
  for (const line_segment& s : records) chunk.take(s);
  chunk.end_of_chunk();
  const std::vector<block> blocks = blocks_of(chunk.text());
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].step, 0.016);
  EXPECT_TRUE(blocks[0].exact);
  ASSERT_EQ(blocks[0].vertices.size(), records.size() + 1);
  for (std::size_t k = 0; k < records.size(); ++k) {
    const vertex& v = blocks[0].vertices[k + 1];
    EXPECT_EQ(std::lround(v.x * 1000), texts[k][3]) << k;
    EXPECT_EQ(std::lround(v.y * 1000), texts[k][4]) << k;
    EXPECT_EQ(std::lround(v.z * 1000), texts[k][5]) << k;
  }
  expect_records(blocks, records);
}

// The text of a block's bytes holds none that the page's parser would
// change or take as markup, and gives every byte back.
TEST(Page, BlockTextGivesBackEveryByte) {
  std::string all;
  for (int k = 0; k < 256; ++k) all += static_cast<char>(k);
  const std::string text = page_text_of(all + "</script>" + all);
  EXPECT_EQ(text.find("</"), std::string::npos);
  EXPECT_EQ(text.size(), 2 * 256 + 9 + 2 * 4 + 1);
  EXPECT_EQ(bytes_of_text(text), all + "</script>" + all);
}

const std::string record_text = "LINE  1.000,2.000,3.000,4.000,5.000,6.000,10,1,1\r\n";

program_result page(const scratch_dir& dir, const std::vector<std::string>& args, const std::string& input = {}) {
  return run_program(cdl2html, args, {dir.path(), input, {}});
}

// The page through the program, as a user makes it: beside the drawing,
// named, from standard input; the same page every time and on any number
// of cores; nothing in it that a browser would fetch.
TEST(Page, TheProgramWritesOnePageThatNeedsNothingBesideIt) {
  scratch_dir dir;
  std::string drawing = view;
  std::vector<line_segment> records;
  for (int k = 0; k < 40000; ++k) {
    char line[128];
    const float a = static_cast<float>(k) * 0.001f;
    std::snprintf(line, sizeof line, "LINE  %.3f,%.3f,%.3f,%.3f,%.3f,%.3f,%s,1,1\r\n", static_cast<double>(a),
                  static_cast<double>(k % 100), -1.0, static_cast<double>(a) + 0.001, static_cast<double>(k % 100),
                  -1.0 - (k % 9), k % 2 ? "5" : "10");
    drawing += line;
    line_segment s{};
    std::sscanf(line, "LINE  %f,%f,%f,%f,%f,%f", &s.x1, &s.y1, &s.z1, &s.x2, &s.y2, &s.z2);
    s.colour = k % 2 ? colour_code::even_line : colour_code::odd_line;
    records.push_back(s);
  }
  dir.write("part.cdl", drawing);
  program_result r = page(dir, {"part.cdl"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "The page part.html was written.\n");
  EXPECT_EQ(r.err, "");
  const std::string html = dir.read("part.html");
  EXPECT_TRUE(is_cdl2html_page(html));
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(html.ends_with("</body></html>\n"));
  EXPECT_NE(html.find("<title>part.cdl</title>"), std::string::npos);
  EXPECT_NE(html.find("\"records\":40000"), std::string::npos);
  EXPECT_NE(html.find("Content-Security-Policy\" content=\"default-src 'none'"), std::string::npos);
  for (const char* fetches : {"src=", "href=", "url(", "@import", "http:", "https:", "fetch(", "XMLHttpRequest"}) {
    EXPECT_EQ(html.find(fetches), std::string::npos) << fetches;
  }
  expect_records(blocks_of(html), records);

  ASSERT_EQ(page(dir, {"part.cdl", "named.html"}).status, 0);
  EXPECT_TRUE(dir.read("named.html") == html);
  if (std::filesystem::exists("/usr/bin/taskset")) {
    r = run_program("/usr/bin/taskset", {"-c", "0", cdl2html, "part.cdl", "one.html"}, {dir.path(), {}, {}});
    ASSERT_EQ(r.status, 0);
    EXPECT_TRUE(dir.read("one.html") == html);
  }
  r = page(dir, {"-", "piped.html"}, drawing);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string piped = dir.read("piped.html");
  const std::size_t title = piped.find("<title>standard input</title>");
  ASSERT_NE(title, std::string::npos);
  EXPECT_EQ(blocks_of(piped).size(), blocks_of(html).size());
}

// The page is read as windows-1252: a drawing's name beyond ASCII, and
// the characters markup would take, reach the title and the panel as
// references and escapes; outside the blocks every byte is ASCII.
TEST(Page, NamesBeyondAsciiAreWrittenAsReferences) {
  scratch_dir dir;
  const std::string name = "Teil \xC3\xA4&<\xF0\x9F\x94\xA7>.cdl";  // an umlaut and a wrench
  dir.write(name, view + record_text);
  const program_result r = page(dir, {name, "p.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = dir.read("p.html");
  EXPECT_TRUE(html.starts_with("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"windows-1252\">\n"));
  EXPECT_NE(html.find("<title>Teil &#xE4;&#x26;&#x3C;&#x1F527;&#x3E;.cdl</title>"), std::string::npos);
  EXPECT_NE(html.find("{\"name\":\"Teil \\u00E4\\u0026\\u003C\\uD83D\\uDD27\\u003E.cdl\""), std::string::npos);
  std::string outside = html;
  const std::string open = "<script type=\"text/plain\" class=\"block\">";
  for (std::size_t at; (at = outside.find(open)) != std::string::npos;) outside.erase(at, outside.find("</script>", at) - at);
  for (const char c : outside) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "byte " << (c & 0xFF);
}

// The messages and statuses, and a file that is no page never written over.
TEST(Page, MessagesAndFilesLeftAlone) {
  const struct {
    std::vector<std::string> args;
    std::string old;  // of p.html, when there is one
    int status;
    std::string err;
    const char* why;
  } cases[] = {
      {{}, "", 2, usage, "no argument"},
      {{"--colour-codes", "d.cdl"}, "", 2, usage, "no colour codes option"},
      {{"none.cdl", "p.html"}, "", 1, "cdl2html: cannot open none.cdl: No such file or directory\n", "no drawing"},
      {{"bad.cdl", "p.html"}, "", 1, "cdl2html: bad.cdl: line 2: a LINE record of 2 fields, not 9\n", "malformed"},
      {{"d.cdl", "p.html"}, "<!DOCTYPE html>\n<html><body>a page of someone else's</body></html>\n", 1,
       "cdl2html: p.html is no page of cdl2html: it is left as it was, and nothing is written\n", "another page"},
      {{"d.cdl", "p.html"}, view + record_text, 1,
       "cdl2html: p.html is no page of cdl2html: it is left as it was, and nothing is written\n", "a drawing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    dir.write("d.cdl", view + record_text);
    dir.write("bad.cdl", view + "LINE  1.000,2.000\r\n");
    if (!c.old.empty()) dir.write("p.html", c.old);
    const program_result r = page(dir, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    if (!c.old.empty()) {
      EXPECT_EQ(dir.read("p.html"), c.old);
    } else {
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"bad.cdl", "d.cdl"}));
    }
  }
  // An older page of cdl2html is replaced, and so is a page of an earlier
  // version, whose figures came before its blocks; two drawings each get
  // theirs.
  scratch_dir dir;
  dir.write("d.cdl", view + record_text);
  dir.write("e.cdl", view + record_text + record_text);
  dir.write("p.html", "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>d.cdl</title>\n"
                      "<script type=\"application/json\" id=\"meta\">{\"records\":1}</script>\n");
  ASSERT_EQ(page(dir, {"d.cdl", "p.html"}).status, 0);
  EXPECT_TRUE(dir.read("p.html").starts_with(page_head_start));
  ASSERT_EQ(page(dir, {"d.cdl", "p.html"}).status, 0);
  dir.write("d.cdl", view);
  ASSERT_EQ(page(dir, {"d.cdl", "p.html"}).status, 0);
  EXPECT_NE(dir.read("p.html").find("\"records\":0"), std::string::npos);
  const program_result r = page(dir, {"d.cdl", "e.cdl"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "The page d.html was written.\nThe page e.html was written.\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"d.cdl", "d.html", "e.cdl", "e.html", "p.html"}));
}

}  // namespace
