// Seeded, realistic NC programs for the benchmarks, of two kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct nc_rng {
  std::uint64_t state;
  int below(int n);  // uniform enough in 0 .. n-1 for test data
};

enum class nc_kind {
  // A CAM finishing pass with N numbers, M codes, G00 and G01 moves with
  // decimal and implied-decimal values, comments and blank lines: about 28
  // bytes a line, 2 bytes of drawing per NC byte.
  mixed,
  // A dense 3D surface pass: most lines one to three axis words with three
  // or four decimals, no N numbers, a comment now and then: about 23 bytes
  // a line, 2.5 bytes of drawing per NC byte.
  dense,
};

// Where a program being generated stands: its kind, the random state and
// the last N number.
struct nc_generator {
  nc_rng r;
  std::uint64_t n = 0;
  nc_kind kind = nc_kind::mixed;
};

// Appends whole lines to out until it holds at least `size` bytes; the first
// call also writes the program's start.
void generate_nc_lines(nc_generator& g, std::string& out, std::size_t size);

// At least `size` bytes of NC text, whole lines only, the same for the same
// size and seed.
std::string generate_nc(std::size_t size, std::uint64_t seed, nc_kind kind = nc_kind::mixed);
