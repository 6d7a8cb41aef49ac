// Axis-word scan: which words the walk takes, what each run holds, and the
// value read from it, compared bit for bit (so -0 and +0 differ).
#include "nc/axis_scan.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "reference/number.h"
#include "test_support.h"

namespace {

struct scan_case {
  std::string line;  // the NC line without its line feed
  float xx, yy, zz;
  int pfil;
  const char* why;
};

// The line scanned in the pieces that end at `cuts` (ascending, inside
// the line), each piece a view into one buffer with readable bytes behind
// it, as a line longer than the reader's block comes.
conversion_state scanned_in_pieces(const std::string& nc_line, const conversion_state& before,
                                   std::initializer_list<std::size_t> cuts) {
  const std::string buffer = nc_line + "9.99999999.999999";
  conversion_state s = before;
  axis_walk walk;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    scan_axis_words({buffer.data() + from, cut - from}, walk, s, buffer.size() - cut);
    from = cut;
  }
  scan_axis_words({buffer.data() + from, nc_line.size() - from}, walk, s, buffer.size() - nc_line.size());
  return s;
}

// The same state, bit for bit, wherever the line is cut into pieces.
testing::AssertionResult same_state(const conversion_state& got, const conversion_state& want) {
  if (bits_of(got.xx) == bits_of(want.xx) && bits_of(got.yy) == bits_of(want.yy) &&
      bits_of(got.zz) == bits_of(want.zz) && got.pfil == want.pfil && got.xold == want.xold &&
      got.delychk == want.delychk && got.colochk == want.colochk)
    return testing::AssertionSuccess();
  return testing::AssertionFailure() << "point " << got.xx << ", " << got.yy << ", " << got.zz << " pfil "
                                     << got.pfil << "; the whole line gives " << want.xx << ", " << want.yy
                                     << ", " << want.zz << " pfil " << want.pfil;
}

// Every cut into two pieces, and for a short line every cut into three.
void expect_same_scan_in_pieces(const std::string& nc_line, const conversion_state& before,
                                const conversion_state& whole) {
  const std::size_t n = nc_line.size();
  for (std::size_t a = 0; a <= n; ++a) {
    EXPECT_TRUE(same_state(scanned_in_pieces(nc_line, before, {a}), whole)) << "cut at " << a;
    if (n > 80) continue;
    for (std::size_t b = a; b <= n; ++b)
      EXPECT_TRUE(same_state(scanned_in_pieces(nc_line, before, {a, b}), whole)) << "cuts at " << a << ", " << b;
  }
}

// Scans line and its line feed from the point (7, 8, 9), as the worked
// examples do, and checks that nothing but the current point and pfil moved,
// and that the line cut into pieces anywhere gives the same.
void expect_scan(const scan_case& c) {
  SCOPED_TRACE(testing::PrintToString(c.line) + ": " + c.why);
  conversion_state s;
  s.xx = 7;
  s.yy = 8;
  s.zz = 9;
  s.xold = 1;  // the rest of the state must come out as it went in
  s.yold = 2;
  s.zold = 3;
  s.delychk = 41;
  s.colochk = -1;
  const std::string nc_line = c.line + "\n";
  scan_axis_words(nc_line, s);
  EXPECT_SAME_FLOAT(s.xx, c.xx);
  EXPECT_SAME_FLOAT(s.yy, c.yy);
  EXPECT_SAME_FLOAT(s.zz, c.zz);
  EXPECT_EQ(s.pfil, c.pfil);
  EXPECT_SAME_FLOAT(s.xold, 1.0f);
  EXPECT_SAME_FLOAT(s.yold, 2.0f);
  EXPECT_SAME_FLOAT(s.zold, 3.0f);
  EXPECT_EQ(s.delychk, 41);
  EXPECT_EQ(s.colochk, -1);
  conversion_state before = s;
  before.xx = 7;
  before.yy = 8;
  before.zz = 9;
  before.pfil = 0;
  expect_same_scan_in_pieces(nc_line, before, s);
}

// Single-precision values named by what they stand for.
constexpr float thousandth = 0x1.0624dep-10f;   // 1 / 1000
constexpr float two_thousandths = 0x1.0624dep-9f;
constexpr float three_thousandths = 0x1.89374cp-9f;
constexpr float tenth = 0x1.99999ap-4f;          // 100 / 1000
constexpr float neg_zero = -0.0f;
constexpr float flt_max = 0x1.fffffep+127f;
constexpr float flt_max_thousandth = 0x1.0624dcp+118f;  // the largest float / 1000

TEST(ScanAxisWords, WorkedExamples) {
  const scan_case cases[] = {
      {"N10 G01 X12.5 Y-3 Z100", 0x1.9p+3f, -three_thousandths, tenth, 1,
       "block number and G word are walked over; each run ends at the next letter"},
      {"X1Y2Z3", thousandth, two_thousandths, three_thousandths, 1, "X, Y, Z in one pass"},
      {"X1 Y2 Z3", thousandth, two_thousandths, three_thousandths, 1,
       "the space before Y belongs to the X run"},
      {"Y1X2", 7, thousandth, 9, 1, "an X that ends a Y run is stepped over"},
      {"Z1 X2", 7, 8, thousandth, 1, "an X that ends a Z run is stepped over"},
      {"Y1 Z2 X3", 7, thousandth, two_thousandths, 1, "Z follows Y in the same pass, X does not"},
      {"X1Y2Z3X4", thousandth, two_thousandths, three_thousandths, 1,
       "the X after the Z run is stepped over; its 4 is walked over"},
      {"X1 G0 X2", two_thousandths, 8, 9, 1, "the last X word of the line wins"},
      {"X1X2", thousandth, 8, 9, 1, "the second X is part of the first run"},
      {"X1 .5", 1, 8, 9, 1, "the reading stops at the space, but the run holds a point"},
      {"G00 (MAX)", 0, 8, 9, 1, "the X of a comment is an axis word with an empty run"},
      {"x5 y5 z5", 7, 8, 9, 0, "lower-case letters are not axis letters"},
  };
  for (const auto& c : cases) expect_scan(c);
}

TEST(ScanAxisWords, RunAndReading) {
  const scan_case cases[] = {
      {"X", 0, 8, 9, 1, "an empty run gives 0; it does not leave the axis as it was"},
      {"X.5", 0x1p-1f, 8, 9, 1, "a leading point"},
      {"X5.", 0x1.4p+2f, 8, 9, 1, "a trailing point"},
      {"X-.5", -0x1p-1f, 8, 9, 1, "sign and leading point"},
      {"X0.0", 0, 8, 9, 1, "zero with a point"},
      {"Z007", 7, 8, 0x1.cac084p-8f, 1, "leading zeros are not significant: 7 / 1000"},
      {"X-", neg_zero, 8, 9, 1, "a sign alone is negative zero"},
      {"X--1", neg_zero, 8, 9, 1, "a second sign ends the reading"},
      {"X-+1", neg_zero, 8, 9, 1, "a sign after the sign ends the reading"},
      {"X- 1", neg_zero, 8, 9, 1, "a space after the sign ends the reading"},
      {"X-0", neg_zero, 8, 9, 1, "-0 / 1000 keeps its sign"},
      {"X-0.", neg_zero, 8, 9, 1, "-0 with a point"},
      {"X+", 0, 8, 9, 1, "a plus alone is positive zero"},
      {"X+5", 0x1.47ae14p-8f, 8, 9, 1, "a leading plus is accepted"},
      {"X 1.5", 0x1.8p+0f, 8, 9, 1, "spaces between letter and number belong to the run"},
      {"X\t1.5", 0, 8, 9, 1, "a tab ends the run; the 1.5 is walked over"},
      {"X1 2", thousandth, 8, 9, 1, "the reading stops at the space"},
      {"X1 2.5", 1, 8, 9, 1, "the point behind the space still counts: no division"},
      {"X1.2.3", 0x1.333334p+0f, 8, 9, 1, "the reading stops at the second point"},
      {"X1-2", thousandth, 8, 9, 1, "a sign inside the run stops the reading"},
      {"X0X1", 0, 8, 9, 1, "no hexadecimal: the reading stops at the X"},
      {"XX5", 0, 8, 9, 1, "the second X is in the run and ends the reading at once"},
      {"X1E3", thousandth, 8, 9, 1, "no exponent: E ends the run, the 3 is walked over"},
      {"X1e3", thousandth, 8, 9, 1, "nor in lower case"},
      {"X1 X2", thousandth, 8, 9, 1, "the second X word lies inside the first run"},
      {"Z5Y2", 7, 8, 0x1.47ae14p-8f, 1, "a Y that ends a Z run is stepped over"},
      {"Xinf Ynan", 0, 0, 9, 1, "no infinity or NaN: i and n end the runs"},
      {"X16777219", 0x1.0624e2p+14f, 8, 9, 1,
       "the text rounds to 16777220 first, then is divided by 1000"},
      {"X" + std::string(27, ' ') + "12", 0x1.89374cp-7f, 8, 9, 1,
       "a run of exactly 29 characters is read whole"},
      {"", 7, 8, 9, 0, "a line of its line feed alone changes nothing"},
      {"N10 G90 M08 (COMMENT)", 7, 8, 9, 0, "no axis letter: nothing changes"},
      {bytes("G1\0X5"), 7, 8, 9, 0, "the walk ends at a NUL it meets"},
      {bytes("\0X5"), 7, 8, 9, 0, "a line that begins with a NUL"},
      {bytes("X1\0Y2"), thousandth, two_thousandths, 9, 1,
       "a NUL that ends a run is stepped over and the walk goes on"},
  };
  for (const auto& c : cases) expect_scan(c);
}

// A line can be any length and the number is read from the whole run, so a
// run can hold hundreds of characters and values beyond single precision;
// those saturate to the largest finite float before the division by 1000.
TEST(ScanAxisWords, LongRuns) {
  const std::string zeros100(100, '0');
  const scan_case cases[] = {
      {"X" + std::string(40, ' ') + "12", 0x1.89374cp-7f, 8, 9, 1,
       "digits behind the 29th character are read"},
      {"X12" + std::string(40, ' ') + ".", 0x1.8p+3f, 8, 9, 1,
       "a point behind the 29th character counts"},
      {"X0." + std::string(35, '0') + "5", 0x1.a95a5cp-118f, 8, 9, 1, "5e-36, read in full"},
      {"X0." + std::string(44, '0') + "1", 0x1p-149f, 8, 9, 1,
       "1e-45 rounds to the smallest subnormal"},
      {"X0." + std::string(45, '0') + "71", 0x1p-149f, 8, 9, 1,
       "7.1e-46 lies above half the smallest subnormal"},
      {"X0." + std::string(45, '0') + "7", 0, 8, 9, 1,
       "7e-46 lies below half the smallest subnormal: zero"},
      {"X0." + std::string(60, '0') + "1", 0, 8, 9, 1, "far below the range: zero"},
      {"X-0." + std::string(60, '0') + "1", neg_zero, 8, 9, 1, "and negative zero with a -"},
      {"X340282346638528859811704183484516925440.", flt_max, 8, 9, 1,
       "the largest float, written out"},
      {"X340282356779733661637539395458142568448.", flt_max, 8, 9, 1,
       "the tie above the largest float would round away: it saturates"},
      {"X1" + zeros100 + ".", flt_max, 8, 9, 1, "1e100 saturates"},
      {"X-1" + zeros100 + ".", -flt_max, 8, 9, 1, "-1e100 saturates to its sign"},
      {"X1" + zeros100, flt_max_thousandth, 8, 9, 1,
       "saturation comes before the division by 1000"},
      {"Y-" + std::string(39, '9'), 7, -flt_max_thousandth, 9, 1, "the shortest overflowing run"},
      {"X1.000000059604644775390625", 1, 8, 9, 1,
       "exactly halfway between 1 and the next float: to even"},
      {"X1.0000000596046447753906251", 0x1.000002p+0f, 8, 9, 1,
       "just above halfway, decided by the 27th significant digit"},
      {"X1.0000000596046447753906249", 1, 8, 9, 1, "just below halfway"},
      {"X1.000000178813934326171875", 0x1.000004p+0f, 8, 9, 1,
       "halfway between an odd and an even float: to even, upward"},
      {"X1.000000059604644775390625" + std::string(300, '0') + "1", 0x1.000002p+0f, 8, 9, 1,
       "a tie broken by the 327th significant digit"},
  };
  for (const auto& c : cases) expect_scan(c);
}

// Texts a run can hold, built to reach every branch of the reading: long
// integer parts (overflow), long runs of leading fraction zeros (underflow
// and subnormals), stray signs, points and letters behind the number.
std::string random_run(std::mt19937_64& rng) {
  auto pick = [&](std::uint64_t n) { return static_cast<std::size_t>(rng() % n); };
  auto digits = [&](std::size_t n) {
    std::string d;
    for (std::size_t k = 0; k < n; ++k) d += static_cast<char>('0' + pick(10));
    return d;
  };
  std::string t(pick(4) == 0 ? pick(4) : 0, ' ');
  const char* signs[] = {"", "", "", "-", "+", "--", "+-", "- "};
  t += signs[pick(8)];
  const std::size_t int_len = pick(5) == 0 ? pick(60) : pick(10);
  if (pick(4) == 0) t.append(pick(5), '0');
  t += digits(int_len);
  if (pick(3) != 0) {
    t += '.';
    if (pick(3) == 0) t.append(pick(55), '0');
    t += digits(pick(5) == 0 ? pick(40) : pick(10));
  }
  const char tail_chars[] = "0123456789.-+ X";
  for (std::size_t k = pick(4) == 0 ? pick(6) : 0; k > 0; --k) t += tail_chars[pick(15)];
  return t;
}

// The exact halfway point between a float and the next one up, in decimal,
// for values from 2^-20 to 2^30.
std::string halfway_text(std::mt19937_64& rng) {
  const auto exponent = static_cast<std::uint32_t>(107 + rng() % 51);
  const auto f = std::bit_cast<float>((exponent << 23) | static_cast<std::uint32_t>(rng() & 0x7FFFFF));
  const double mid = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, flt_max))) / 2;
  char text[160];
  std::snprintf(text, sizeof text, "%.70f", mid);  // exact: mid needs at most 45 decimals
  std::string t = text;
  while (t.back() == '0') t.pop_back();
  return t;
}

// The white space in front of a number is the C library's, the same six
// bytes that the reference skips; a run holds only spaces of them, but the
// text may be read on its own.
TEST(ReadNumberText, LeadingWhiteSpace) {
  const struct {
    std::string text;
    float value;
    const char* why;
  } cases[] = {
      {" \t\n\v\f\r1.5", 1.5f, "all six white-space bytes are skipped"},
      {"\t-2.", -2.0f, "a tab before the sign"},
      {"\x1c" "3.", 0.0f, "a control byte that is no white space ends the number"},
      {"\xa0" "3.", 0.0f, "so does a byte above 127"},
      {"- 1.", -0.0f, "white space after the sign ends the number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text) + ": " + c.why);
    EXPECT_SAME_FLOAT(read_number_text(c.text), c.value);
    EXPECT_SAME_FLOAT(reference::read_number(c.text), c.value);
  }
}

TEST(ReadNumberText, AgreesWithStrtof) {
  constexpr std::uint64_t seed = 20'260'611;
  std::mt19937_64 rng(seed);
  int failures = 0;
  // Read alone, and read with bytes behind it that may be looked at, as a
  // line from the reader has: digits and points there must not be taken.
  std::string in_place;
  auto check = [&](const std::string& text) {
    in_place = text + "9.99999999.999999";
    const float want = reference::read_number(text);
    for (const float got : {read_number_text(text), read_number_text({in_place.data(), text.size()}, 16)}) {
      if (bits_of(got) != bits_of(want) && ++failures <= 10) {
        ADD_FAILURE() << "seed " << seed << ", text " << testing::PrintToString(text) << ": "
                      << testing::PrintToString(got) << " bits " << std::hex << bits_of(got)
                      << ", strtof gives bits " << bits_of(want);
      }
    }
  };
  for (int k = 0; k < 200000; ++k) check(random_run(rng));
  for (int k = 0; k < 20000; ++k) {
    const std::string mid = halfway_text(rng);
    check(mid);                                  // an exact tie: to even
    check(mid + "1");                            // just above
    check(mid + std::string(150, '0') + "1");    // just above, in a run of two hundred digits
    if (mid.back() > '0' && mid.back() <= '9') {  // just below
      std::string below = mid;
      --below.back();
      check(below + std::string(20, '9'));
    }
  }
  EXPECT_EQ(failures, 0) << "seed " << seed;
}

// k * 2^-150 written out exactly: k * 5^150 behind "0." and the zeros in
// front of it. With k odd and below 2^25 these are the points halfway
// between two floats of the lowest binades, which need the most digits.
std::string exact_text_of_k_times_2_to_minus_150(std::uint32_t k) {
  std::vector<std::uint32_t> limbs = {k};  // base 10^9, lowest first
  for (int n = 0; n < 150; ++n) {
    std::uint64_t carry = 0;
    for (auto& l : limbs) {
      const std::uint64_t v = std::uint64_t{l} * 5 + carry;
      l = static_cast<std::uint32_t>(v % 1'000'000'000);
      carry = v / 1'000'000'000;
    }
    if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
  }
  std::string digits = std::to_string(limbs.back());
  for (std::size_t i = limbs.size() - 1; i-- > 0;) {
    const std::string l = std::to_string(limbs[i]);
    digits += std::string(9 - l.size(), '0') + l;
  }
  return "0." + std::string(150 - digits.size(), '0') + digits;
}

// A number text cut into pieces, even one character a piece, is read as
// the whole text is: the kept digits and the flag for the digits dropped
// behind them decide every rounding, at the ties and next to them.
TEST(ScanAxisWords, NumbersCutIntoPiecesReadAsWhole) {
  constexpr std::uint64_t seed = 20'261'224;
  std::mt19937_64 rng(seed);
  std::vector<std::string> texts;
  for (int k = 0; k < 3000; ++k) texts.push_back(random_run(rng));
  for (int k = 0; k < 300; ++k) texts.push_back(halfway_text(rng));
  const std::uint32_t ks[] = {
      1,                    // half the smallest subnormal: the tie between 0 and it
      3,                    // between the two smallest subnormals
      (1u << 24) - 1,       // the tie just below the smallest normal float
      (1u << 24) + 1,       // the first tie among the normal floats
      (1u << 25) - 1,       // 113 significant digits, the most a tie has
      (1u << 25) - 3,
  };
  for (const std::uint32_t k : ks) texts.push_back(exact_text_of_k_times_2_to_minus_150(k));
  for (int k = 0; k < 30; ++k) texts.push_back(exact_text_of_k_times_2_to_minus_150(static_cast<std::uint32_t>(rng() % (1u << 24)) * 2 + 1));
  const std::size_t plain = texts.size();
  for (std::size_t k = 0; k < plain; ++k) {
    const std::string t = texts[k];  // a copy: texts grows below
    if (t.find('.') == std::string::npos || t.back() < '1' || t.back() > '9') continue;
    texts.push_back(t + std::string(200, '0') + "1");  // just above a tie
    std::string below = t;
    --below.back();
    texts.push_back(below + std::string(150, '9'));  // just below
  }
  conversion_state before;
  before.xx = 7;
  int failures = 0;
  for (const std::string& t : texts) {
    const std::string nc_line = "X" + t + "\n";
    conversion_state whole = before;
    scan_axis_words(nc_line, whole);
    std::vector<conversion_state> cut = {scanned_in_pieces(nc_line, before, {nc_line.size() / 2}),
                                         scanned_in_pieces(nc_line, before, {1, 3, nc_line.size() - 2})};
    conversion_state one_by_one = before;  // every character a piece of its own
    axis_walk walk;
    for (const char& ch : nc_line) scan_axis_words({&ch, 1}, walk, one_by_one);
    cut.push_back(one_by_one);
    for (const conversion_state& s : cut) {
      if (!same_state(s, whole) && ++failures <= 10)
        ADD_FAILURE() << "seed " << seed << ", text " << testing::PrintToString(t) << ": " << same_state(s, whole).message();
    }
  }
  EXPECT_EQ(failures, 0) << "seed " << seed;
}

}  // namespace
