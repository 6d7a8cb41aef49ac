// The scan of the usual lines straight from a block, against the walk of
// each line as the reader hands it on: every line it takes gives the point
// and the axis flag the walk gives, bit for bit, whatever the line holds;
// the lines it leaves to the walk are the ones it must. The program's own
// taker, which writes each line's record, is checked through the per-line
// loop's drawing of the same lines against the reference conversion.
#include "nc/axis_scan.h"
#include "nc/byte_masks.h"
#include "nc/dos_text_source.h"
#include "nc/usual_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reference/conversion.h"
#include "support/usual_lines_check.h"
#include "test_support.h"

namespace {

// The lines `text` (whole lines) scanned from their front as the
// conversion scans them, in both forms, which must take the same lines;
// each line taken is checked against the walk. Returns how many they took.
int expect_lines_as_walked(const std::string& text, char behind = 'X') {
  const usual_lines_result wide = check_usual_lines(scan_usual_lines, text, behind);
  const usual_lines_result baseline = check_usual_lines(scan_usual_lines_baseline, text, behind);
  EXPECT_EQ(wide.fault, "");
  EXPECT_EQ(baseline.fault, "") << "baseline form";
  EXPECT_EQ(baseline.taken, wide.taken) << "baseline form";
  return wide.taken;
}

// The same lines drawn by the per-line loop, whose taker writes the
// records of the lines the scan takes, behind a first line (which the
// loop reads apart, and which draws nothing), as the reference draws them.
void expect_drawn_as_the_reference(const std::string& text) {
  const std::string nc = "%\n" + text;
  EXPECT_SAME_BYTES(drawing_of(nc), reference::drawing(nc));
}

struct form_case {
  std::string line;  // without its line feed
  bool taken;        // the usual form, which the scan takes
};

TEST(UsualLines, TakesTheUsualFormsAndLeavesTheOthers) {
  const form_case cases[] = {
      {"X190.007 Y197.393 Z10.6955", true},
      {"X-18.1897 Y33.8020 Z-30.6608", true},
      {"N10 G01 X12.5 Y-3 Z100", true},
      {"X1Y2Z3", true},
      {"X+5 Y-.5 Z5.", true},
      {"X- Y+ Z.", true},          // a sign or a point without digits: zero of its sign
      {"X Y1", true},              // an empty run ended by a later letter
      {"G00 (MAX)", true},         // an X in a comment takes an empty run
      {"X007 Y0.0 Z-0", true},
      {"X1234567890123456 Y123456789012345.6", true},  // sixteen digits, the longest read in words
      {"X12345678901234567 Y1.2345678901234567", true},  // longer: read exactly
      {"X99999999999999999999 Y340282356779733661637539395458142568448", true},  // beyond 19 digits, beyond the range
      {"X0.00000000000000000000000000000000000000000000001", true},  // below the range
      {"X16777217 Y1677721.7 Z0.16777217", true},  // beyond 2^24 with decimals
      {"X12.5\r", true},           // the CR of CR LF
      {"", true},
      {"%", true},
      {"(SURFACE PASS)", true},
      {"x5 y5 z5", true},
      {"X1   Y2", true},           // blanks behind a number are part of its run
      {"X1.2345 Y-0.0625 Z.1875", true},  // four decimals, two exact ties to even
      {"X1.23456 Y1234.5 Z999.9996", true},  // handed on as floats: five decimals, 1000 and more
      {"X358406 Y1000000 Z-0", true},        // thousandths without a point
      {"X1 G0 X2", false},         // an axis twice: the walk takes the second
      {"X 1", false},              // blanks in front of the number
      {"Y1X2", false},             // an X ending a Y run is stepped over
      {"Z1 X2", false},
      {"X1X2", false},             // the letter itself goes on with the run
      {"X1 2", false},             // the run goes on behind the blank
      {"X1 .5", false},            // ... and holds a point
      {"X1.2.3", false},           // a second point
      {"X1-2", false},             // a sign in the run
      {"X+-1", false},
      {"X1\r2", false},            // a CR inside the line
      {"X1\r\r", false},
      {bytes("X1\0Y2"), false},    // a NUL
      {bytes("\0"), false},
      {std::string(63, 'A') + "X", false},  // 65 bytes with the line feed
      {"X1" + std::string(62, ' '), false},
  };
  for (const form_case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.line));
    // Lines behind it, so that 64 bytes from its front are in the block.
    std::string text = c.line;
    text += "\nX5 Y6 Z7\n";
    for (int k = 0; k < 8; ++k) text += "(PADDING)\n";
    const int taken = expect_lines_as_walked(text);
    expect_drawn_as_the_reference(text);
    if (c.taken) {
      EXPECT_GE(taken, 2);  // and the line after it
    } else {
      EXPECT_EQ(taken, 0);
    }
  }
  // The longest line taken: 64 bytes with its line feed.
  std::string longest(61, 'A');
  longest += "X1\n";
  EXPECT_EQ(expect_lines_as_walked(longest + longest), 2);
}

TEST(UsualLines, StopsAtTheBlocksEnd) {
  // Lines up to the block's last byte, whatever stands behind it: the scan
  // takes them while 64 bytes are readable and never a line behind lim.
  std::string text;
  for (int k = 0; k < 40; ++k) {
    text += 'X';
    text += std::to_string(k);
    text += ".5 Y-";
    text += std::to_string(k * 7);
    text += '\n';
  }
  for (std::size_t cut = 0; cut < 200; ++cut) {
    const std::size_t end = text.rfind('\n', text.size() - 1 - cut);
    const std::string lines = text.substr(0, end + 1);
    for (const char behind : {'\n', 'X', '\0'}) {
      const int taken = expect_lines_as_walked(lines, behind);
      EXPECT_LE(taken, usual_lines::most);
    }
  }
}

// Random lines of the characters that decide a scan, many lines a block,
// from points that differ: every line taken is walked the same.
TEST(UsualLines, RandomLinesAgreeWithTheWalk) {
  std::mt19937 random(29);
  const std::string usual = "XYZ0123456789.-+ ";
  const std::string odd = std::string("XYZ0123456789.-+ \r\t\nGNA(", 25) + std::string(1, '\0');
  int taken = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int lines = 1 + static_cast<int>(random() % 40);
    for (int k = 0; k < lines; ++k) {
      const std::string& alphabet = random() % 4 == 0 ? odd : usual;
      const int length = static_cast<int>(random() % 40);
      for (int j = 0; j < length; ++j) text += alphabet[random() % alphabet.size()];
      text += '\n';
    }
    taken += expect_lines_as_walked(text);
    expect_drawn_as_the_reference(text);
    if (testing::Test::HasFailure()) return;
  }
  EXPECT_GT(taken, 1000);  // the usual forms do come up
}

// Every number of up to three integer digits and three decimals, every
// one with a dropped 5 as its fourth decimal (where the float decides the
// rounding) and with another fourth decimal (cut, or raising the third,
// which carries where it is a 9), every integer count of thousandths
// below 10^6, and a sample of the rest, signed or not: each shows the
// text of the walk's float, and each but those that round up to 1000
// comes as a text.
TEST(UsualLines, ShortNumbersShowTheirFloatsText) {
  std::vector<std::string> numbers;
  std::mt19937 random(1000);
  for (int integer = 0; integer < 1000; ++integer) {
    const std::string front = std::to_string(integer) + ".";
    for (int d = 0; d < 1000; ++d) {
      char decimals[16];
      std::snprintf(decimals, sizeof decimals, "%03d", d);
      numbers.push_back(front);
      numbers.back().append(decimals);
      numbers.push_back(numbers.back());
      numbers.back() += '5';
      numbers.push_back(front);
      numbers.back().append(decimals);
      numbers.back() += "012346789"[d / 10 % 9];
      if (d % 97 == 0) numbers.push_back(front), numbers.back().append(decimals, 2);
      if (d % 89 == 0) numbers.push_back(front), numbers.back().append(decimals, 1);
    }
    numbers.push_back(std::to_string(integer));
    numbers.push_back(front);
    numbers.push_back("0");
    numbers.back() += front;
    numbers.back() += std::to_string(random() % 10000);
  }
  for (int n = 1000; n < 1000000; ++n) numbers.push_back(std::to_string(n));
  for (int k = 0; k < 20000; ++k) numbers.push_back(std::to_string(random() % 10000).insert(0, 1, '.'));
  std::size_t as_floats = 0;
  for (std::size_t first = 0; first < numbers.size(); first += usual_lines::most) {
    std::string text;
    for (std::size_t k = first; k < numbers.size() && k < first + usual_lines::most; ++k) {
      text += k % 3 == 0 ? "X-" : "X";
      text += numbers[k];
      text += '\n';
    }
    const int lines_of_numbers = static_cast<int>(std::min<std::size_t>(usual_lines::most, numbers.size() - first));
    text += "(SIXTY-FOUR BYTES BEHIND THE LAST NUMBER, SO THAT THE SCAN TAKES IT)\n";
    for (const usual_lines_scan scan : {scan_usual_lines, scan_usual_lines_baseline}) {
      const usual_lines_result got = check_usual_lines(scan, text, 'X');
      ASSERT_EQ(got.fault, "") << text;
      ASSERT_GE(got.taken, lines_of_numbers);
    }
    if (first % (64 * usual_lines::most) == 0) expect_drawn_as_the_reference(text);
    kept_lines lines;
    text.append(nc_text_slack, ' ');
    scan_usual_lines(text.data(), text.data() + text.size() - nc_text_slack, text.data() + text.size(), lines);
    for (int k = 0; k < lines_of_numbers; ++k) as_floats += lines.length[k][0] == 0;
  }
  // Floats: a fourth integer digit (a leading zero in front of three), and
  // 999.9995 to 999.9999, which round to 1000.
  const auto comes_as_float = [](const std::string& n) {
    const std::size_t point = n.find('.');
    return (point != std::string::npos && point > 3) || (n.size() == 8 && n.compare(0, 7, "999.999") == 0 && n[7] >= '5');
  };
  EXPECT_EQ(as_floats, static_cast<std::size_t>(std::count_if(numbers.begin(), numbers.end(), comes_as_float)));
}

#if defined(NC2CDL_WIDE_AVX2)
// The AVX2 form, which the scan inlines, called on its own.
[[gnu::target("avx2")]] byte_masks masks_avx2_called(const char* p) { return byte_masks_avx2(p); }
#endif

// The masks of every form the build has, on bytes of every value at every
// position.
TEST(UsualLines, ByteMasksOfEveryFormAgree) {
  std::mt19937 random(64);
  const std::string chosen = std::string("\n\r XYZWx0129:/.+-,", 18) + std::string(1, '\0');
  for (int round = 0; round < 20000; ++round) {
    char bytes64[64];
    for (char& b : bytes64)
      b = round % 2 == 0 ? static_cast<char>(random()) : chosen[random() % chosen.size()];
    const byte_masks plain = byte_masks_plain(bytes64);
    // The plain masks against the definition, byte by byte.
    for (int k = 0; k < 64; ++k) {
      const char c = bytes64[k];
      const bool digit = c >= '0' && c <= '9';
      const auto bit = [&](std::uint64_t m) { return ((m >> k) & 1) != 0; };
      ASSERT_EQ(bit(plain.lf), c == '\n');
      ASSERT_EQ(bit(plain.digit_or_point), digit || c == '.');
      ASSERT_EQ(bit(plain.point), c == '.');
      ASSERT_EQ(bit(plain.blank), c == ' ');
      ASSERT_EQ(bit(plain.run), digit || c == '.' || c == '+' || c == '-' || c == ' ');
      ASSERT_EQ(bit(plain.axis), c == 'X' || c == 'Y' || c == 'Z');
      ASSERT_EQ(bit(plain.x), c == 'X');
      ASSERT_EQ(bit(plain.y), c == 'Y');
      ASSERT_EQ(bit(plain.stop), c == '\r' || c == '\0');
    }
    const auto expect_same = [&](const byte_masks& m) {
      ASSERT_EQ(m.lf, plain.lf);
      ASSERT_EQ(m.digit_or_point, plain.digit_or_point);
      ASSERT_EQ(m.point, plain.point);
      ASSERT_EQ(m.blank, plain.blank);
      ASSERT_EQ(m.run, plain.run);
      ASSERT_EQ(m.axis, plain.axis);
      ASSERT_EQ(m.x, plain.x);
      ASSERT_EQ(m.y, plain.y);
      ASSERT_EQ(m.stop, plain.stop);
    };
#if defined(NC2CDL_WIDE_SSE2)
    expect_same(byte_masks_sse2(bytes64));
#endif
#if defined(NC2CDL_WIDE_AVX2)
    if (byte_masks_avx2_usable) expect_same(masks_avx2_called(bytes64));
#endif
    expect_same(masks_of<false>(bytes64));
  }
}

}  // namespace
