// Axis-word scan: the walk over one NC line and the reading of its numbers.
#include "nc/axis_scan.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using u64 = std::uint64_t;

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

bool is_blank(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// A run takes digits, ".", signs, blanks and the axis letter itself.
bool is_run_char(char ch, char letter) {
  return is_digit(ch) || ch == '.' || ch == '-' || ch == '+' || ch == ' ' || ch == letter;
}

// Every power of ten up to 10^10 is exact in single precision (5^10 < 2^24).
constexpr float exact_powers_of_ten[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                         1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr u64 exact_float_integers = u64{1} << 24;  // every integer up to here is a float

// The digits [first, last) with at most one "." read by std::from_chars,
// which rounds correctly; out of range gives the largest float when an
// integer part of 1 or more overflowed, 0 when anything else underflowed.
[[gnu::noinline]] float read_digits_exactly(const char* first, const char* last) {
  float value = 0.0f;
  auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (ec == std::errc::result_out_of_range) {
    bool integer_part = false;
    for (const char* p = first; p < last && *p != '.'; ++p) integer_part |= *p != '0';
    value = integer_part ? std::numeric_limits<float>::max() : 0.0f;
  }
  return value;
}

// Reads at most one sign, then digits with at most one "." from p on, and
// returns where the number text ends. The digits are gathered into an
// integer as they are walked. An integer without decimals converts with one
// correct rounding (and dividing it by 1 changes nothing); with decimals,
// when the integer and its power of ten are both exact floats, the one
// rounding of the division is correct. Anything else goes to from_chars.
// point tells whether the number took a ".".
const char* read_number(const char* p, const char* end, float& value, bool& point_taken) {
  bool negative = false;
  if (p < end) {
    // Without a branch on the sign, which a program's numbers toss like a coin.
    const char c = *p;
    negative = c == '-';
    p += negative | (c == '+');
  }
  const char* const first = p;
  const char* point = nullptr;  // where the "." stands, once one was taken
  u64 w = 0;                    // the digits as an integer, while at most 19 were taken
  // One loop for both sides of the point: its end is the one branch per
  // number that the processor cannot foresee.
  for (; p < end; ++p) {
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(*p) - '0');
    if (digit < 10) {
      w = 10 * w + digit;
    } else if (*p == '.' && point == nullptr) {
      point = p;
    } else {
      break;
    }
  }
  const int decimals = point == nullptr ? 0 : static_cast<int>(p - point - 1);
  const int count = static_cast<int>(p - first) - (point != nullptr);  // digits taken

  // No digit leaves w at 0, and 0 / 1 gives the zero it should.
  float v;
  if (count <= 18 && decimals <= 10 && (decimals == 0 || w <= exact_float_integers))
    v = static_cast<float>(static_cast<std::int64_t>(w)) / exact_powers_of_ten[decimals];
  else
    v = read_digits_exactly(first, p);
  value = negative ? -v : v;
  point_taken = point != nullptr;
  return p;
}

// Takes the axis word whose letter stands at p and returns the position of
// the run's ending character. The number is read as the run is walked, so
// each character is looked at once; the rest of the run is only searched
// for a ".", which also decides on the implied point.
const char* take_axis_word(const char* p, const char* end, float& coordinate, std::int16_t& pfil) {
  const char letter = *p++;
  pfil = 1;  // also for an empty run
  while (p < end && *p == ' ') ++p;
  float d;
  bool chkpt;  // the run holds a "."
  p = read_number(p, end, d, chkpt);
  for (; p < end && is_run_char(*p, letter); ++p) chkpt |= *p == '.';
  if (!chkpt) d /= implied_divisor;  // the rounded value is divided, then rounded again
  coordinate = d;
  return p;
}

// What the walk looks for at each position; everything else is stepped over.
enum : std::uint8_t { other = 0, axis_letter = 1, end_of_text = 2 };

constexpr std::array<std::uint8_t, 256> scan_classes = [] {
  std::array<std::uint8_t, 256> c{};
  c['X'] = c['Y'] = c['Z'] = axis_letter;
  c['\0'] = end_of_text;
  return c;
}();

// The first X, Y, Z or NUL in [p, end), or end: sixteen characters at a
// time while as many are left, then one by one.
const char* find_axis_letter(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i x = _mm_set1_epi8('X'), y = _mm_set1_epi8('Y'), z = _mm_set1_epi8('Z');
  const __m128i nul = _mm_setzero_si128();
  for (; end - p >= 16; p += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, x), _mm_cmpeq_epi8(v, y)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, z), _mm_cmpeq_epi8(v, nul)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + std::countr_zero(mask);
  }
#endif
  while (p < end && scan_classes[static_cast<unsigned char>(*p)] == other) ++p;
  return p;
}

}  // namespace

float read_number_text(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && is_blank(*p)) ++p;
  float value;
  bool point;
  read_number(p, end, value, point);
  return value;
}

void scan_axis_words(std::string_view line, conversion_state& s) {
  const char* p = line.data();
  const char* const end = p + line.size();
  // Each position is tested for X, then Y, then Z, without going back: a
  // letter that ends a run is taken only when it comes later in that order,
  // and the step past it means it is never tested as a NUL.
  while ((p = find_axis_letter(p, end)) < end) {
    if (*p == '\0') return;
    if (*p == 'X') p = take_axis_word(p, end, s.xx, s.pfil);
    if (p < end && *p == 'Y') p = take_axis_word(p, end, s.yy, s.pfil);
    if (p < end && *p == 'Z') p = take_axis_word(p, end, s.zz, s.pfil);
    ++p;
  }
}
