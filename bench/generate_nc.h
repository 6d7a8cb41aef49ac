// A seeded, realistic NC program for the benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct nc_rng {
  std::uint64_t state;
  int below(int n);  // uniform enough in 0 .. n-1 for test data
};

// Where a program being generated stands: the random state and the last N number.
struct nc_generator {
  nc_rng r;
  std::uint64_t n = 0;
};

// Appends whole lines to out until it holds at least `size` bytes; the first
// call also writes the program's start.
void generate_nc_lines(nc_generator& g, std::string& out, std::size_t size);

// At least `size` bytes of NC text, whole lines only, the same for the same
// size and seed.
std::string generate_nc(std::size_t size, std::uint64_t seed);
