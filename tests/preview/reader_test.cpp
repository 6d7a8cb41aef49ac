// The drawing reader: the exact record forms, the first fault and its line,
// and a file that comes in pieces of any size.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

#include "preview/drawing_reader.h"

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
    const record_check r = check_record(record, 2, w);
    EXPECT_EQ(r.fault, c.fault);
    if (c.fault == record_fault::not_a_coordinate || c.fault == record_fault::coordinate_out_of_range) {
      EXPECT_EQ(r.field, 3);
    }
    EXPECT_EQ(w.segments.size(), c.fault == record_fault::none ? 1u : 0u);
  }
}

TEST(LineRecord, FieldCountTold) {
  wireframe w;
  const record_check r = check_record("LINE  1.000,2.000,3.000,4.000,5.000,6.000,10", 5, w);
  EXPECT_EQ(r.fault, record_fault::missing_fields);
  EXPECT_EQ(r.line, 5u);
  EXPECT_EQ(r.field, 7);
  EXPECT_TRUE(w.segments.empty());
}

// Every split of a drawing into two pieces reads as the whole does: a line,
// and a CR LF, may be cut anywhere between two blocks.
TEST(Pieces, EverySplitReadsAsTheWhole) {
  const std::string good = view +
                           "LINE  1.000,2.000,3.000,4.000,5.000,6.000,10,1,1\r\n"
                           "LINE  4.000,5.000,6.000,-7.500,8.000,9.000,5,1,1\n";
  const std::string bad = good + "LINE  1.000,2.000,3.000,4.000,5.000,6.000,7,1,1\r\n";
  for (const std::string& whole : {good, bad}) {
    wireframe expected;
    const record_check expected_check = read_drawing_text(whole, expected);
    for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      wireframe w;
      drawing_parser p(w);
      feed_drawing_bytes(p, std::string_view(whole).substr(0, cut));
      feed_drawing_bytes(p, std::string_view(whole).substr(cut));
      const record_check c = finish_drawing(p);
      EXPECT_EQ(c.fault, expected_check.fault);
      EXPECT_EQ(c.line, expected_check.line);
      ASSERT_EQ(w.segments.size(), expected.segments.size());
      for (std::size_t k = 0; k < w.segments.size(); ++k) {
        EXPECT_EQ(bits(w.segments[k].x2), bits(expected.segments[k].x2));
      }
    }
  }
}

// The reader holds one line at most: a file without line ends stops it at
// the longest record, however long the file is.
TEST(Pieces, LineWithoutEndDoesNotGrowTheReader) {
  wireframe w;
  drawing_parser p(w);
  EXPECT_TRUE(feed_drawing_bytes(p, view));
  const std::string block(4096, '7');
  bool more = true;
  for (int k = 0; k < 4096 && more; ++k) more = feed_drawing_bytes(p, block);
  EXPECT_FALSE(more);
  const record_check c = finish_drawing(p);
  EXPECT_EQ(c.fault, record_fault::line_too_long);
  EXPECT_EQ(c.line, 2u);
  EXPECT_LE(p.pending.capacity(), 2 * longest_record);
}

// A fault found stops the reading: nothing behind it is taken.
TEST(Pieces, NothingIsReadAfterTheFirstFault) {
  wireframe w;
  drawing_parser p(w);
  EXPECT_FALSE(feed_drawing_bytes(p, view + "ARC\r\n"));
  EXPECT_FALSE(feed_drawing_bytes(p, "LINE  1.000,2.000,3.000,4.000,5.000,6.000,10,1,1\r\n"));
  EXPECT_TRUE(w.segments.empty());
  const record_check c = finish_drawing(p);
  EXPECT_EQ(c.fault, record_fault::unknown_record);
  EXPECT_EQ(c.line, 2u);
}

}  // namespace
