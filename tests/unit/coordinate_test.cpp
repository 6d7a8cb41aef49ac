// Coordinate text: three decimals from the exact stored float, half to even,
// the sign from the sign bit, 18 significant digits from 10^18 on.
#include "cdl/coordinate.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>

#include "reference/coordinate.h"
#include "test_support.h"

namespace {

// The text of v; also checks that nothing is written past the longest text,
// and that the form writing two places at once writes this text at both.
std::string text_of(float v) {
  char out[coordinate_text_max + 16], record[coordinate_text_max + 16], copy[coordinate_text_max + 16];
  for (char* place : {out, record, copy}) std::memset(place, '#', sizeof out);
  const std::size_t n = format_coordinate(v, out);
  EXPECT_LE(n, coordinate_text_max);
  EXPECT_EQ(format_coordinate(v, record, copy), n);
  for (const char* place : {out, record, copy}) {
    for (std::size_t k = coordinate_text_max; k < sizeof out; ++k)
      EXPECT_EQ(place[k], '#') << "byte " << k << " written for " << static_cast<double>(v);
  }
  EXPECT_EQ(std::string(record, n), std::string(out, n));
  EXPECT_EQ(std::string(copy, n), std::string(out, n));
  return std::string(out, n);
}

struct text_case {
  float v;
  const char* text;
  const char* why;
};

void expect_texts(const text_case* begin, const text_case* end) {
  for (const text_case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->why);
    EXPECT_EQ(text_of(c->v), c->text) << "for " << std::hexfloat << c->v;
  }
}
#define EXPECT_TEXTS(cases) expect_texts(std::begin(cases), std::end(cases))

TEST(FormatCoordinate, SignFromTheSignBit) {
  const text_case cases[] = {
      {-1.0f, "-1.000", "a negative whole number"},
      {-0.5f, "-0.500", "a negative fraction"},
      {-0.0f, "-0.000", "negative zero keeps its sign"},
      {-0.0004f, "-0.000", "a negative value that rounds to zero keeps its sign"},
      {0.0004f, "0.000", "no sign for a positive value that rounds to zero"},
      {0.0f, "0.000", "zero"},
      {-0x1p-149f, "-0.000", "the smallest negative subnormal"},
      {0x1p-149f, "0.000", "the smallest subnormal"},
      {0x1.fffffcp-127f, "0.000", "the largest subnormal"},
      {-0.0005f, "-0.001", "stored above the tie, so it rounds away from zero"},
  };
  EXPECT_TEXTS(cases);
}

TEST(FormatCoordinate, RoundToEven) {
  const text_case cases[] = {
      {1.0625f, "1.062", "an exact tie goes down to the even 2"},
      {0.1875f, "0.188", "an exact tie goes up to the even 8"},
      {65.4375f, "65.438", "up to even"},
      {0.0625f, "0.062", "down to even"},
      {-1.0625f, "-1.062", "ties to even, not away from zero, for negatives too"},
      {1048575.9375f, "1048575.938", "the largest float that is an odd number of sixteenths"},
  };
  EXPECT_TEXTS(cases);
}

TEST(FormatCoordinate, NearTiesFollowTheStoredFloat) {
  const text_case cases[] = {
      {2.0005f, "2.000", "stored as 2.000499963..., below the tie"},
      {0.0005f, "0.001", "stored as 0.000500000023..., above the tie"},
      {1.0005f, "1.000", "stored below the tie"},
      {4.0005f, "4.001", "stored above the tie"},
      {0.0015f, "0.002", "stored above the tie"},
      {0.0025f, "0.002", "stored below the tie"},
      {99.9995f, "99.999", "stored as 99.99949646..., below the tie"},
  };
  EXPECT_TEXTS(cases);
}

TEST(FormatCoordinate, Carrying) {
  const text_case cases[] = {
      {9.9995f, "10.000", "the round-up carries into the integer part"},
      {999.9996f, "1000.000", "and through every 9"},
      {0.9999f, "1.000", "from 0 to 1"},
      {-9.9995f, "-10.000", "the same for a negative value"},
  };
  EXPECT_TEXTS(cases);
}

TEST(FormatCoordinate, ExactValues) {
  const text_case cases[] = {
      {123456.789f, "123456.789", "stored as 123456.7890625"},
      {0.1f, "0.100", "stored a little above 0.1"},
      {12.5f, "12.500", "three decimals always"},
      {16777216.0f, "16777216.000", "2^24, the end of the whole floats with fraction room"},
      {8388607.5f, "8388607.500", "a half at the last fraction bit"},
      {999999984306749440.0f, "999999984306749440.000", "the largest float below 10^18: exact"},
  };
  EXPECT_TEXTS(cases);
}

// From 10^18 on only 18 significant digits come from the value, rounded at
// the 18th; the rest of the integer part is zeros.
TEST(FormatCoordinate, EighteenSignificantDigits) {
  const text_case cases[] = {
      {1e20f, "100000002004087734000.000", "stored as 100000002004087734272"},
      {0x1.bc16d8p+59f, "1000000053026226180.000", "the smallest float above 10^18, ...176"},
      {0x1p63f, "9223372036854775810.000", "2^63 = 9223372036854775808 rounds up at the 18th"},
      {0x1p64f, "18446744073709551600.000", "2^64 = 18446744073709551616 rounds down"},
      {FLT_MAX, "340282346638528860000000000000000000000.000", "the largest float, 39 digits"},
      {-FLT_MAX, "-340282346638528860000000000000000000000.000", "the longest text of all"},
  };
  EXPECT_TEXTS(cases);
  EXPECT_EQ(text_of(-FLT_MAX).size(), coordinate_text_max);
  // The long-arithmetic reference agrees with these rows.
  for (const auto& c : cases) EXPECT_EQ(reference::coordinate(c.v), c.text);
}

// A float ties at the thousandth only as an odd number of sixteenths: v*1000
// is then k*62.5. The whole first range of them and the last below 2^20,
// where floats stop holding sixteenths, with both signs.
TEST(FormatCoordinate, EveryTieOfTwoRanges) {
  int failures = 0;
  auto check = [&](std::uint32_t k) {
    for (float v : {static_cast<float>(k) / 16, -static_cast<float>(k) / 16}) {
      const std::string got = text_of(v);
      const std::string want = reference::coordinate(v);
      const bool even = (got.back() - '0') % 2 == 0;
      if ((got != want || !even) && ++failures <= 10)
        ADD_FAILURE() << k << "/16: " << got << ", expected " << want;
    }
  };
  for (std::uint32_t k = 1; k < (1u << 16); k += 2) check(k);
  for (std::uint32_t k = (1u << 24) - (1u << 16) + 1; k < (1u << 24); k += 2) check(k);
  EXPECT_EQ(failures, 0);
}

// Every 10007th bit pattern (10007 is prime, so the stride visits every
// exponent and both signs), against the reference.
TEST(FormatCoordinate, PrimeStrideSweep) {
  int failures = 0;
  char big[coordinate_text_max + 8], libc[64];
  for (std::uint64_t b = 0; b < (std::uint64_t{1} << 32); b += 10007) {
    const float v = std::bit_cast<float>(static_cast<std::uint32_t>(b));
    if (!std::isfinite(v)) continue;
    const std::string got = text_of(v);
    const std::string want = reference::coordinate(v);
    if (got != want && ++failures <= 10)
      ADD_FAILURE() << "bits " << std::hex << b << ": " << got << ", expected " << want;
    if (std::fabs(v) >= 0x1p24f) {  // the reference's long arithmetic, checked against the C library
      const std::size_t n = reference::exact_integer_digits(v, big);
      std::snprintf(libc, sizeof libc, "%.0f", std::fabs(static_cast<double>(v)));
      EXPECT_EQ(std::string(big, n), libc);
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
