// Helpers shared by the unit tests: NC text through the reader, the whole
// conversion into drawing bytes, and float comparison by bit pattern.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cdl/drawing_file.h"
#include "nc/nc_reader.h"
#include "run/convert.h"

// A literal whole, NULs included: bytes("X1\0Y2\n") is six bytes.
template <std::size_t n>
std::string bytes(const char (&text)[n]) {
  return std::string(text, n - 1);
}

// Every line the reader hands on, each with its line feed.
inline std::vector<std::string> lines_of(nc_reader& ff) {
  std::vector<std::string> lines;
  read_outcome r;
  while ((r = read_nc_line(ff)) == read_outcome::line) {
    std::string_view l = ff.line();
    EXPECT_FALSE(l.empty());
    if (!l.empty()) {
      EXPECT_EQ(l.back(), '\n');
    }
    lines.emplace_back(l);
  }
  EXPECT_EQ(r, read_outcome::end_of_input);
  return lines;
}

inline std::vector<std::string> lines_of(std::string_view nc_bytes) {
  nc_reader ff(nc_bytes);
  return lines_of(ff);
}

// Everything in the file behind fd, from its first byte.
inline std::string read_all(int fd) {
  std::string out;
  char block[65536];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd, block, sizeof block, at);
    if (n <= 0) break;
    out.append(block, static_cast<std::size_t>(n));
    at += n;
  }
  return out;
}

// The drawing file that converting nc_bytes writes, byte for byte.
inline std::string drawing_of(std::string_view nc_bytes) {
  const int fd = ::memfd_create("drawing", 0);
  EXPECT_GE(fd, 0);
  const int keep = fd;
  std::string out;
  {
    nc_reader ff(nc_bytes);
    drawing_file gg(os::handle{fd});
    EXPECT_EQ(convert(ff, gg), conversion_outcome::completed);
    EXPECT_EQ(gg.finish(), finish_outcome::ok);
  }
  out = read_all(keep);
  ::close(keep);
  return out;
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
