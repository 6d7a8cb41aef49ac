// CDL records: the VIEW header, the rule for when a line gives a LINE record,
// its colour code, and the exact bytes of the drawing file.
#include "cdl/records.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "record_moves.h"
#include "reference/conversion.h"
#include "reference/coordinate.h"
#include "test_support.h"

namespace {

const std::string view = "VIEW 1,1,0,0,0,1,0,0,0,1\r\n";

// The drawing file: the VIEW record, then the given LINE records, each
// ended by CR LF and nothing after the last.
std::string drawing(const std::vector<std::string>& records) {
  std::string d = view;
  for (const auto& r : records) d += r + "\r\n";
  return d;
}

// What a writer function puts into a fresh drawing file.
template <typename write>
std::string written(write fn) {
  const drawing_in_memory d = drawing_written(fn);
  EXPECT_EQ(d.finish, os::write_outcome::ok);
  return d.bytes;
}

TEST(ViewRecord, FixedTwentySixBytes) {
  EXPECT_SAME_BYTES(written([](drawing_file& gg) { write_view_record(gg); }), view);
  EXPECT_EQ(view.size(), 26u);
}

TEST(Drawing, OnlyTheViewRecord) {
  struct {
    std::string nc;
    const char* why;
  } const cases[] = {
      {"", "an empty NC file"},
      {"G00 X1000 Y2000\n", "the first line is never drawn"},
      {"%\nG90\nM30\n", "no line holds an axis word"},
      {"\n\n\n", "empty lines only"},
      {"x1\ny2\nz3\n", "lower-case letters are no axis words"},
      {"%\nX1.", "a last line without a line feed is not read"},
      {"%\n\x1aX1.\n", "nothing behind a Ctrl-Z is read"},
      {"%\nX1.\x1a\n", "a line cut by a Ctrl-Z is not read"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_SAME_BYTES(drawing_of(c.nc), view);
  }
}

const char* const worked_example = "%\nG00 X0 Y0 Z5.\nG01 Z-1.\nX10. Y0.\n";

TEST(Drawing, RecordsByTheRule) {
  struct {
    std::string nc;
    std::vector<std::string> records;
    const char* why;
  } const cases[] = {
      {worked_example,
       {"LINE  0.000,0.000,0.000,0.000,0.000,5.000,5,1,1",
        "LINE  0.000,0.000,5.000,0.000,0.000,-1.000,10,1,1",
        "LINE  0.000,0.000,-1.000,10.000,0.000,-1.000,5,1,1"},
       "a first line without axis words: the first record starts at the origin"},
      {std::string(worked_example) + "X10.\n",
       {"LINE  0.000,0.000,0.000,0.000,0.000,5.000,5,1,1",
        "LINE  0.000,0.000,5.000,0.000,0.000,-1.000,10,1,1",
        "LINE  0.000,0.000,-1.000,10.000,0.000,-1.000,5,1,1",
        "LINE  10.000,0.000,-1.000,10.000,0.000,-1.000,10,1,1"},
       "a line that leaves the point where it was still gives its record"},
      {"G00 X1000 Y2000\nX3000\n", {"LINE  1.000,2.000,0.000,3.000,2.000,0.000,5,1,1"},
       "the first line gives no record but sets the start of the next"},
      {"X1.\nX2.\nM08\nX3.\n",
       {"LINE  1.000,0.000,0.000,2.000,0.000,0.000,5,1,1",
        "LINE  2.000,0.000,0.000,3.000,0.000,0.000,5,1,1"},
       "the M08 line flips the colour sign too: lines 2 and 4 are both even"},
      {"X1.\nX2.\nX3.\n",
       {"LINE  1.000,0.000,0.000,2.000,0.000,0.000,5,1,1",
        "LINE  2.000,0.000,0.000,3.000,0.000,0.000,10,1,1"},
       "lines 2 and 3: the colours alternate"},
      {"X1.\n\nX3.\n", {"LINE  1.000,0.000,0.000,3.000,0.000,0.000,10,1,1"},
       "an empty line counts: the record of line 3 starts at the point of line 1"},
      {"Z-0.\nX-.0004\n", {"LINE  0.000,0.000,-0.000,-0.000,0.000,-0.000,5,1,1"},
       "negative zero and a tiny negative value keep their sign"},
      {"X1.\nX2.\nX3.", {"LINE  1.000,0.000,0.000,2.000,0.000,0.000,5,1,1"},
       "the last line has no line feed and gives no record"},
      {"X1.\nX2.\nX3\x1a.\n", {"LINE  1.000,0.000,0.000,2.000,0.000,0.000,5,1,1"},
       "the line holding the Ctrl-Z gives no record"},
      {"N1\nX1E20.\nY16777219\nZ1" + std::string(20, '0') + ".\n",
       {"LINE  0.000,0.000,0.000,0.001,0.000,0.000,5,1,1",
        "LINE  0.001,0.000,0.000,0.001,16777.221,0.000,10,1,1",
        "LINE  0.001,16777.221,0.000,0.001,16777.221,100000002004087734000.000,5,1,1"},
       "the point as scanned, written exactly"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_SAME_BYTES(drawing_of(c.nc), drawing(c.records));
  }
}

TEST(Drawing, CrLfInputGivesTheSameDrawing) {
  std::string crlf;
  for (const char* p = worked_example; *p != '\0'; ++p) crlf += *p == '\n' ? "\r\n" : std::string(1, *p);
  EXPECT_SAME_BYTES(drawing_of(crlf), drawing_of(worked_example));
}

// The colour code follows the NC line number: 10 for odd lines, 5 for even
// ones, however many lines without axis words stand between records.
TEST(Drawing, ColourByLineNumber) {
  struct {
    const char* lines;  // one letter per NC line: A holds an axis word, - does not
    const char* why;
  } const cases[] = {
      {"AAAAAAAA", "every line drawn: the colours alternate"},
      {"-AAAAAAA", "a first line without axis words shifts nothing"},
      {"A-A-A-A-", "one line between records: the same colour every time"},
      {"A--A--A--A", "two lines between records: the colours alternate"},
      {"AA---AA-A--A", "mixed gaps"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::string nc;
    std::vector<std::string> records;
    int x = 0;  // every axis line n moves X to n
    for (int n = 1; c.lines[n - 1] != '\0'; ++n) {
      if (c.lines[n - 1] == '-') {
        nc += n % 2 ? "M08\n" : "\n";
        continue;
      }
      nc += "G01 X" + std::to_string(n) + ".\n";
      if (n > 1)
        records.push_back("LINE  " + std::to_string(x) + ".000,0.000,0.000," + std::to_string(n) +
                          ".000,0.000,0.000," + (n % 2 ? "10" : "5") + ",1,1");
      x = n;
    }
    EXPECT_SAME_BYTES(drawing_of(nc), drawing(records));
  }
}

// Far more records than the writer buffers at once, the longest possible
// among them: every byte reaches the file, in order.
TEST(Drawing, LongDrawingsArriveWhole) {
  // The texts are appended piece by piece: a literal put in front of a
  // temporary string makes g++ 12 at -O3 warn of overlapping copies that
  // cannot happen (-Wrestrict, GCC bug 105329).
  auto negative_thousandths = [](int t) {  // the text of -t / 1000
    std::string text = t == 0 ? "" : "-";
    text += std::to_string(t / 1000);
    text += '.';
    text += std::to_string(1000 + t % 1000).substr(1);
    return text;
  };
  std::string nc = "%\n";
  std::vector<std::string> records;
  int x = 0, y = 0;  // the point: X in whole units, Y in negative thousandths
  for (int n = 2; n <= 30001; ++n) {
    int to_x = x, to_y = y;
    if (n % 2 != 0) {
      nc.append("X").append(std::to_string(n)).append(".\n");
      to_x = n;
    } else {
      nc.append("Y-").append(std::to_string(n)).append("\r\n");
      to_y = n;
    }
    std::string record = "LINE  ";
    record.append(std::to_string(x)).append(".000,").append(negative_thousandths(y)).append(",0.000,");
    record.append(std::to_string(to_x)).append(".000,").append(negative_thousandths(to_y)).append(",0.000,");
    record.append(n % 2 != 0 ? "10" : "5").append(",1,1");
    records.push_back(record);
    x = to_x;
    y = to_y;
  }
  EXPECT_SAME_BYTES(drawing_of(nc), drawing(records));

  const std::string longest = "-340282346638528860000000000000000000000.000";
  std::string record = "LINE  " + longest;
  for (int k = 0; k < 5; ++k) record += "," + longest;
  std::vector<std::string> longest_records(3000, record + ",5,1,1");
  const std::string bytes_written = written([](drawing_file& gg) {
    write_view_record(gg);
    point_texts texts;
    for (int k = 0; k < 3000; ++k)
      write_move(gg, {-FLT_MAX, -FLT_MAX, -FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}, colour_even_line, texts);
  });
  EXPECT_SAME_BYTES(bytes_written, drawing(longest_records));
}

// The writer copies a coordinate text in a piece of fixed size and then
// the rest: texts of every length around that size, 17 characters among
// them, in every field, each new and each again from the texts kept.
TEST(Drawing, CoordinateTextsOfEveryLengthAroundSeventeen) {
  std::vector<float> values;
  for (int digits = 9; digits <= 17; ++digits) {  // whole numbers: digits + ".000"
    const float v = std::ldexp(1.0f, static_cast<int>(std::ceil((digits - 1) * 3.3219281)));
    values.push_back(v);
    values.push_back(-v);
    values.push_back(v + 0.5f * (digits < 12));  // a fraction where the float has room for one
  }
  std::vector<std::string> records;
  const std::string bytes_written = written([&](drawing_file& gg) {
    write_view_record(gg);
    point_texts texts;
    point at{};
    for (std::size_t k = 0; k < 6 * values.size(); ++k) {
      point to = at;
      const float v = values[k % values.size()];
      (k % 3 == 0 ? to.x : k % 3 == 1 ? to.y : to.z) = v;
      if (k % 7 == 0) to = {1.5f, v, -v};  // all three new at once
      write_move(gg, at, to, colour_odd_line, texts);
      std::string record = "LINE  ";
      for (float c : {at.x, at.y, at.z, to.x, to.y, to.z}) record += reference::coordinate(c) + ",";
      records.push_back(record + "10,1,1");
      at = to;
    }
  });
  std::size_t lengths_seen = 0;
  for (float v : values) lengths_seen |= std::size_t{1} << reference::coordinate(v).size();
  EXPECT_EQ(lengths_seen & (std::size_t{0x1F} << 15), std::size_t{0x1F} << 15) << "lengths 15 to 19 all written";
  EXPECT_SAME_BYTES(bytes_written, drawing(records));
}

// Lines of the usual form, written from the texts of their points: texts
// of every length from 5 to 44 characters in every field, new and kept,
// the previous point's texts longer than one copy of 32 bytes, lines
// without an axis letter among them, and the first line of the file
// setting all three, each drawn as the reference conversion draws it.
TEST(Drawing, UsualLinesOfEveryTextLengthAsTheReferenceDraws) {
  const std::vector<std::string> numbers = {
      "0",      "-.5",       "1.5",          "-12.3456",       "999.9996",  "-999.9995",
      "1234.5", "-98765.43", "12345678.125", "-1234567890123", "16777217.", "0.0625",
      "340282346638528859811704183484516925440.", "-340282356779733661637539395458142568448.",
      "1e5",    "7.00049",   "358406",       "-0"};
  std::string nc = "X1.5 Y-2.25 Z3\n";  // the first line: no record, but its point
  const auto line = [&](std::initializer_list<std::string_view> pieces) {
    for (std::string_view piece : pieces) nc.append(piece);
    nc += '\n';
  };
  for (std::size_t k = 0; k < 4 * numbers.size(); ++k) {
    const std::string& n = numbers[k % numbers.size()];
    const std::string number_word = std::to_string(k);
    switch (k % 5) {
      case 0: line({"X", n, " Y", n, " Z", n}); break;
      case 1: line({"Y", n}); break;
      case 2: line({"N", number_word, " G01 Z", n}); break;
      case 3: line({"(NO MOVE)"}); break;
      default: line({"X", n, " Z", numbers[(k * 7) % numbers.size()]}); break;
    }
  }
  for (int k = 0; k < 4; ++k) nc += "(SIXTY-FOUR BYTES OR MORE BEHIND THE LAST MOVE, FOR THE SCAN)\n";
  EXPECT_SAME_BYTES(drawing_of(nc), reference::drawing(nc));
}

// A long run of usual lines, whose records fill the drawing's buffer many
// times over, each time in the middle of a record's room: the records on
// both sides of every refill as the reference draws them. A record copies
// its starting point from the record before it, or from the run's own
// copy across a refill: so once with a long text now and then, and once
// with every text long, the starting point longer than one copy of 32
// bytes at every refill.
TEST(Drawing, UsualLinesPastManyBuffersAsTheReferenceDraws) {
  for (const unsigned long_every : {50u, 1u}) {
    std::mt19937 random(29);
    std::string nc = "X1.5 Y-2.25 Z3\n";
    while (nc.size() < 2 * drawing_buffer_size) {
      const int words = 1 + static_cast<int>(random() % 3);
      const int first_axis = static_cast<int>(random() % static_cast<unsigned>(4 - words));
      for (int w = 0; w < words; ++w) {
        if (w != 0) nc += ' ';
        nc += "XYZ"[first_axis + w];
        if (random() % 3 == 0) nc += '-';
        if (random() % long_every == 0) {
          nc += std::to_string(random());  // a long text
        } else {
          nc += std::to_string(random() % 1000);
          nc += '.';
          nc += std::to_string(random() % 10000);
        }
      }
      nc += random() % 2 == 0 ? "\n" : "\r\n";
    }
    for (int k = 0; k < 4; ++k) nc += "(SIXTY-FOUR BYTES OR MORE BEHIND THE LAST MOVE, FOR THE SCAN)\n";
    const std::string drawing = drawing_of(nc);
    EXPECT_GT(drawing.size(), 4 * drawing_buffer_size);
    EXPECT_SAME_BYTES(drawing, reference::drawing(nc)) << "a long text every " << long_every << " words";
  }
}

}  // namespace
