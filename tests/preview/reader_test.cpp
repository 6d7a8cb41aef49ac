// The drawing reader: the exact record forms, the first fault and its line,
// and a file that comes in pieces of any size, read in chunks of any size
// on one thread or several.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "preview/drawing_chunks.h"

namespace {

const std::string view = "VIEW 1,1,0,0,0,1,0,0,0,1\r\n";

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(LineRecord, CoordinatesAreTheNearestFloat) {
  wireframe w;
  const record_check c = read_drawing_text(
      view + "LINE  0.100,-0.000,123456.789,16777217.000,-1.000,340282346638528859811704183484516925440.000,5,1,1\r\n",
      w);
  ASSERT_EQ(c.fault, record_fault::none);
  ASSERT_EQ(w.segments.size(), 1u);
  const line_segment& s = w.segments[0];
  EXPECT_EQ(bits(s.x1), bits(0x1.99999ap-4f));   // 0.1 correctly rounded
  EXPECT_EQ(bits(s.y1), bits(-0.0f));            // the sign of negative zero kept
  EXPECT_EQ(bits(s.z1), bits(0x1.e240cap+16f));  // 123456.7890625
  EXPECT_EQ(bits(s.x2), bits(16777216.0f));      // a tie, to the even float
  EXPECT_EQ(bits(s.y2), bits(-1.0f));
  EXPECT_EQ(bits(s.z2), bits(0x1.fffffep+127f));  // the largest float, written out
  EXPECT_EQ(s.colour, colour_code::even_line);
}

TEST(LineRecord, CoordinateTextForms) {
  struct {
    const char* coordinate;
    record_fault fault;
    const char* why;
  } const cases[] = {
      {"0.000", record_fault::none, "zero"},
      {"-0.000", record_fault::none, "negative zero"},
      {"10.250", record_fault::none, "a 0 after the first digit is no leading zero"},
      {"1.5", record_fault::not_a_coordinate, "two decimals short"},
      {"1.5000", record_fault::not_a_coordinate, "one decimal too many"},
      {"1", record_fault::not_a_coordinate, "no point"},
      {".500", record_fault::not_a_coordinate, "no integer digit"},
      {"-.500", record_fault::not_a_coordinate, "no integer digit after the sign"},
      {"01.000", record_fault::not_a_coordinate, "a leading zero"},
      {"+1.000", record_fault::not_a_coordinate, "nc2cdl never writes a plus"},
      {"--1.000", record_fault::not_a_coordinate, "two signs"},
      {"1e3", record_fault::not_a_coordinate, "no exponent form"},
      {" 1.000", record_fault::not_a_coordinate, "no blank in a field"},
      {"1.000 ", record_fault::not_a_coordinate, "no blank after a field"},
      {"1,000.000", record_fault::extra_fields, "a digit-grouping comma is another field"},
      {"", record_fault::not_a_coordinate, "an empty field"},
      {"nan", record_fault::not_a_coordinate, "not a number"},
      {"inf", record_fault::not_a_coordinate, "no infinity"},
      {"1.00x", record_fault::not_a_coordinate, "a letter among the decimals"},
      {"340282356779733661637539395458142568448.000", record_fault::coordinate_out_of_range,
       "rounds past the largest float"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.coordinate) + ": " + c.why);
    wireframe w;
    const std::string record = "LINE  1.000,2.000," + std::string(c.coordinate) + ",4.000,5.000,6.000,10,1,1";
    const record_check r = read_drawing_text(view + record + "\r\n", w);
    EXPECT_EQ(r.fault, c.fault);
    if (c.fault != record_fault::none) {
      EXPECT_EQ(r.line, 2u);
    }
    if (c.fault == record_fault::not_a_coordinate || c.fault == record_fault::coordinate_out_of_range) {
      EXPECT_EQ(r.field, 3);
    }
    EXPECT_EQ(w.segments.size(), c.fault == record_fault::none ? 1u : 0u);
  }
}

// The fast path's reading of a coordinate, by the integer count of
// thousandths, against strtof on the same text: every digit count it
// takes, and the texts close to a tie between two floats.
TEST(LineRecord, FastReadingIsTheNearestFloat) {
  std::uint64_t r = 20261224;  // a failure prints the text
  for (int k = 0; k < 200000; ++k) {
    r = r * 6364136223846793005u + 1442695040888963407u;
    const int digits = 1 + static_cast<int>((r >> 60) % 12);
    std::uint64_t integer = (r >> 8) % 1000000000000u;
    for (int d = digits; d < 12; ++d) integer /= 10;
    std::string text = (r & 1) ? "-" : "";
    text += std::to_string(integer);
    text += '.';
    text += std::to_string(1000 + (r >> 40) % 1000).substr(1);
    SCOPED_TRACE(text);
    wireframe w;
    const std::string record = "LINE  " + text + ",0.000,0.000,0.000,0.000,0.000,10,1,1\r\n";
    ASSERT_EQ(read_drawing_text(view + record, w).fault, record_fault::none);
    ASSERT_EQ(w.segments.size(), 1u);
    ASSERT_EQ(bits(w.segments[0].x1), bits(std::strtof(text.c_str(), nullptr)));
  }
}

TEST(LineRecord, FieldCountTold) {
  line_segment s{};
  const record_check r = check_record("LINE  1.000,2.000,3.000,4.000,5.000,6.000,10", 5, s);
  EXPECT_EQ(r.fault, record_fault::missing_fields);
  EXPECT_EQ(r.line, 5u);
  EXPECT_EQ(r.field, 7);
}

// A drawing that the system hands over `piece` bytes at most per read.
class piecewise_source : public byte_source {
 public:
  piecewise_source(std::string_view text, std::size_t piece) : rest_(text), piece_(piece) {}
  os::read_result read(char* into, std::size_t n) override {
    n = std::min({n, piece_, rest_.size()});
    std::memcpy(into, rest_.data(), n);
    rest_.remove_prefix(n);
    read_ += n;
    return {n, false};
  }
  int error() const override { return 0; }
  std::size_t bytes_read() const { return read_; }

 private:
  std::string_view rest_;
  std::size_t piece_;
  std::size_t read_ = 0;
};

// The records of every chunk, joined in order.
class collected : public chunk_reading {
 public:
  struct chunk : chunk_sink {
    void take(const line_segment& s) override { segments.push_back(s); }
    std::vector<line_segment> segments;
  };
  std::unique_ptr<chunk_sink> new_chunk(std::uint64_t) override { return std::make_unique<chunk>(); }
  void join(chunk_sink& c) override {
    const auto& more = static_cast<chunk&>(c).segments;
    segments.insert(segments.end(), more.begin(), more.end());
  }
  std::vector<line_segment> segments;
};

// Every read size and chunk size, on one thread and on four, reads as the
// whole does: a line, and a CR LF, may be cut anywhere, and the line of a
// fault is counted across the chunks.
TEST(Chunks, AnyPiecesAndChunksReadAsTheWhole) {
  const std::string good = view +
                           "LINE  1.000,2.000,3.000,4.000,5.000,6.000,10,1,1\r\n"
                           "LINE  4.000,5.000,6.000,-7.500,8.000,9.000,5,1,1\n"
                           "LINE  -7.500,8.000,9.000,1234567890123.125,0.000,0.000,10,1,1\r\n";
  const std::string bad = good + "LINE  1.000,2.000,3.000,4.000,5.000,6.000,7,1,1\r\n" + good.substr(view.size());
  for (const std::string& whole : {good, bad, good + "LINE  1.0", bad + "\x1a" + view}) {
    wireframe expected;
    const record_check expected_check = read_drawing_text(whole, expected);
    for (std::size_t piece : {1u, 3u, 64u, 100000u}) {
      for (std::size_t chunk : {1u, 7u, 50u, 4096u}) {
        for (std::size_t threads : {1u, 4u}) {
          SCOPED_TRACE("pieces " + std::to_string(piece) + ", chunks " + std::to_string(chunk) + ", threads " +
                       std::to_string(threads));
          piecewise_source source(whole, piece);
          collected c;
          const drawing_read r = read_drawing(source, c, {threads, chunk});
          EXPECT_EQ(r.check.fault, expected_check.fault);
          EXPECT_EQ(r.check.line, expected_check.line);
          if (expected_check.fault != record_fault::none) continue;
          EXPECT_EQ(r.records, expected.segments.size());
          ASSERT_EQ(c.segments.size(), expected.segments.size());
          for (std::size_t k = 0; k < c.segments.size(); ++k) {
            EXPECT_EQ(bits(c.segments[k].x2), bits(expected.segments[k].x2));
            EXPECT_EQ(c.segments[k].colour, expected.segments[k].colour);
          }
        }
      }
    }
  }
}

// The reader holds one line at most: a file without line ends stops it at
// the longest record, however long the file is.
TEST(Chunks, LineWithoutEndDoesNotGrowTheReader) {
  const std::string endless = view + std::string(std::size_t{64} << 20, '7');
  for (std::size_t threads : {1u, 4u}) {
    piecewise_source source(endless, 1u << 16);
    collected c;
    const drawing_read r = read_drawing(source, c, {threads, 4096});
    EXPECT_EQ(r.check.fault, record_fault::line_too_long);
    EXPECT_EQ(r.check.line, 2u);
    EXPECT_LT(source.bytes_read(), std::size_t{1} << 20);
  }
}

// A fault found stops the reading: nothing behind it is joined, though
// other threads may have read on.
TEST(Chunks, NothingIsJoinedAfterTheFirstFault) {
  std::string drawing = view + "ARC\r\n";
  for (int k = 0; k < 10000; ++k) drawing += "LINE  1.000,2.000,3.000,4.000,5.000,6.000,10,1,1\r\n";
  for (std::size_t threads : {1u, 4u}) {
    piecewise_source source(drawing, 1u << 16);
    collected c;
    const drawing_read r = read_drawing(source, c, {threads, 64});
    EXPECT_EQ(r.outcome, reading_outcome::malformed);
    EXPECT_EQ(r.check.fault, record_fault::unknown_record);
    EXPECT_EQ(r.check.line, 2u);
    EXPECT_TRUE(c.segments.empty());
  }
}

}  // namespace
