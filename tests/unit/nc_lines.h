// The lines the NC reader hands on, for the tests of the reader: read
// whole from a reader or from bytes in memory, and compared line by line.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "nc/nc_reader.h"
// Before the names below: the library headers it brings use some of them.
#include "test_support.h"

using lines = std::vector<std::string>;

// Reports the first line that differs instead of printing every line.
inline void expect_same_lines(const lines& actual, const lines& expected) {
  const std::size_t n = std::min(actual.size(), expected.size());
  for (std::size_t k = 0; k < n; ++k) {
    if (actual[k] != expected[k]) {
      ADD_FAILURE() << "line " << k + 1 << " differs: " << testing::PrintToString(actual[k])
                    << " expected " << testing::PrintToString(expected[k]);
      return;
    }
  }
  EXPECT_EQ(actual.size(), expected.size()) << "number of lines";
}

// Every line the reader hands on, each with its line feed; the parts of a
// line longer than a block are joined again. No part holds a line feed.
inline lines lines_read(nc_reader& ff) {
  lines out;
  std::string part_read;
  read_outcome r;
  while ((r = read_nc_line(ff)) == read_outcome::line || r == read_outcome::part_of_line) {
    const std::string_view l = ff.line();
    if (r == read_outcome::part_of_line) {
      EXPECT_EQ(l.find('\n'), std::string_view::npos);
      part_read += l;
      continue;
    }
    EXPECT_FALSE(l.empty());
    if (!l.empty()) {
      EXPECT_EQ(l.back(), '\n');
    }
    out.push_back(part_read + std::string(l));
    part_read.clear();
  }
  EXPECT_EQ(r, read_outcome::end_of_input);
  return out;
}

inline lines lines_read(std::string_view nc_bytes) {
  nc_reader ff(nc_bytes);
  return lines_read(ff);
}
