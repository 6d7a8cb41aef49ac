// Helpers shared by the unit tests: NC text through the reader, the whole
// conversion into drawing bytes, and float comparison by bit pattern.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "nc/nc_reader.h"
#include "support/drawing_in_memory.h"

// A literal whole, NULs included: bytes("X1\0Y2\n") is six bytes.
template <std::size_t n>
std::string bytes(const char (&text)[n]) {
  return std::string(text, n - 1);
}

// The drawing file that converting nc_bytes writes, byte for byte.
inline std::string drawing_of(std::string_view nc_bytes) {
  const drawing_in_memory d = drawing_converted(nc_bytes);
  EXPECT_EQ(d.conversion, conversion_outcome::completed);
  EXPECT_EQ(d.finish, os::write_outcome::ok);
  return d.bytes;
}

inline std::uint32_t bits_of(float v) { return std::bit_cast<std::uint32_t>(v); }

// Floats are equal only bit for bit: -0 and +0 differ, and so does any ULP.
inline testing::AssertionResult same_float(const char* actual_expr, const char* expected_expr,
                                           float actual, float expected) {
  if (bits_of(actual) == bits_of(expected)) return testing::AssertionSuccess();
  char text[160];
  std::snprintf(text, sizeof text, "%a (bits %08x), expected %a (bits %08x)",
                static_cast<double>(actual), bits_of(actual), static_cast<double>(expected),
                bits_of(expected));
  return testing::AssertionFailure() << actual_expr << " vs " << expected_expr << ": " << text;
}

#define EXPECT_SAME_FLOAT(actual, expected) EXPECT_PRED_FORMAT2(same_float, actual, expected)

// Byte strings compared whole, but a difference is shown where it begins
// rather than as a diff of two long drawings.
inline testing::AssertionResult same_bytes(const char* actual_expr, const char* expected_expr,
                                           const std::string& actual, const std::string& expected) {
  if (actual == expected) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  const std::size_t from = at < 40 ? 0 : at - 40;
  return testing::AssertionFailure()
         << actual_expr << " differs from " << expected_expr << " at byte " << at << " (sizes "
         << actual.size() << " and " << expected.size() << ")\n  actual:   "
         << testing::PrintToString(actual.substr(from, 100)) << "\n  expected: "
         << testing::PrintToString(expected.substr(from, 100));
}

#define EXPECT_SAME_BYTES(actual, expected) EXPECT_PRED_FORMAT2(same_bytes, actual, expected)
