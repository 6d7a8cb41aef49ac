// Writes a seeded, realistic NC program of a given size for the benchmarks,
// with CR LF line ends: the mixed kind has the shape of a CAM finishing pass,
// with N numbers, rapid and feed moves of one to three axis words, decimal
// and implied-decimal values, comments, M codes and blank lines; the dense
// kind is a surface pass of short moves and little else. The same size,
// seed and kind give the same bytes on every machine.
#include "generate_nc.h"

#include <string>

// splitmix64: tiny, fast, and fully specified, unlike the standard
// distributions, whose output differs between libraries.
int nc_rng::below(int n) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  return static_cast<int>(z % static_cast<std::uint64_t>(n));
}

namespace {

using rng = nc_rng;

// A coordinate as a CAM post-processor writes it: "12.3456", "-0.5", "7.".
void put_decimal_value(std::string& out, rng& r, int range) {
  if (r.below(3) == 0) out += '-';
  out += std::to_string(r.below(range));
  out += '.';
  static const int decimals[] = {0, 1, 3, 3, 4, 4, 4, 4};
  for (int k = decimals[r.below(8)]; k > 0; --k) out += static_cast<char>('0' + r.below(10));
}

// An implied-decimal value in thousandths: "12345", "-500".
void put_implied_value(std::string& out, rng& r, int range) {
  if (r.below(3) == 0) out += '-';
  out += std::to_string(r.below(range * 1000));
}

void put_move(std::string& out, rng& r, bool implied) {
  static const char* const axes[] = {"X", "Y", "Z", "XY", "XY", "XY", "XYZ", "XYZ", "XZ", "YZ"};
  const char* word = axes[r.below(10)];
  for (const char* a = word; *a != '\0'; ++a) {
    out += ' ';
    out += *a;
    if (implied)
      put_implied_value(out, r, *a == 'Z' ? 50 : 400);
    else
      put_decimal_value(out, r, *a == 'Z' ? 50 : 400);
  }
}

void put_line(std::string& out, rng& r, std::uint64_t& n) {
  const int kind = r.below(100);
  if (kind < 2) {
    out += "\r\n";  // blank line
    return;
  }
  if (kind < 5) {
    static const char* const comments[] = {"(FINISHING PASS)", "(TOOL 3 D6 BALL)",
                                           "(STEPOVER 0.2MM)", "(CHECK Z ZERO)"};
    out += comments[r.below(4)];
    out += "\r\n";
    return;
  }
  out += 'N';
  out += std::to_string(n += 10);
  if (kind < 7) {
    static const char* const codes[] = {" M03 S12000", " M05", " M08", " T2 M06", " M09"};
    out += codes[r.below(5)];
  } else if (kind < 12) {
    out += " G00";
    put_move(out, r, false);
  } else if (kind < 22) {
    out += " G01";
    put_move(out, r, true);
  } else {
    if (r.below(4) == 0) out += " G01";
    put_move(out, r, false);
    if (r.below(20) == 0) out += " F1500";
  }
  out += "\r\n";
}

// A dense surface pass: nearly every line a move of one to three axis
// words with three or four decimals ("X12.3456 Y-7.125"), which the
// program draws, and now and then a comment or a feed change.
void put_dense_line(std::string& out, rng& r) {
  const int kind = r.below(200);
  if (kind < 6) {
    static const char* const comments[] = {"(SURFACE PASS)", "(STEP 0.05)", "(RAMP IN)"};
    out += comments[r.below(3)];
  } else if (kind < 7) {
    out += "G01 F2400";
  } else {
    static const char* const axes[] = {"X", "Y", "Z", "XY", "XZ", "XYZ", "XYZ", "XYZ", "XYZ", "XYZ", "XYZ", "XYZ"};
    const char* word = axes[r.below(12)];
    for (const char* a = word; *a != '\0'; ++a) {
      if (a != word) out += ' ';
      out += *a;
      if (r.below(3) == 0) out += '-';
      out += std::to_string(r.below(*a == 'Z' ? 50 : 400));
      out += '.';
      for (int k = r.below(4) == 0 ? 3 : 4; k > 0; --k) out += static_cast<char>('0' + r.below(10));
    }
  }
  out += "\r\n";
}

}  // namespace

void generate_nc_lines(nc_generator& g, std::string& out, std::size_t size) {
  if (g.n == 0) out += "%\r\nO1001 (BENCHMARK PART)\r\nN10 G90 G21 G17\r\n";
  if (g.n == 0) g.n = 10;
  if (g.kind == nc_kind::dense) {
    while (out.size() < size) put_dense_line(out, g.r);
  } else {
    while (out.size() < size) put_line(out, g.r, g.n);
  }
}

std::string generate_nc(std::size_t size, std::uint64_t seed, nc_kind kind) {
  std::string out;
  out.reserve(size + 128);
  nc_generator g{{seed}, 0, kind};
  generate_nc_lines(g, out, size);
  return out;
}
