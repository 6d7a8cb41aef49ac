// Axis-word scan: the walk over one NC line and the reading of its numbers.
#include "nc/axis_scan.h"

#include "byte_order.h"

#include "nc/byte_search.h"
#include "nc/white_space.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

using u64 = std::uint64_t;

constexpr u64 exact_float_integers = u64{1} << 24;  // every integer up to here is a float
// For a numerator of at most 2^24 and at most ten decimals, the product
// with the double nearest 10^-d, rounded to single precision, is the
// correctly rounded quotient by 10^d (checked for every such pair), and a
// multiplication takes a fraction of a division's time.
constexpr double inverse_powers_of_ten[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9, 1e-10};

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

// Where a number's digits end and what they are.
struct digit_span {
  const char* end;    // just past the number text
  const char* point;  // where its "." stands, or null
  u64 w;              // its digits as an integer, when count <= 19
  int count;          // digits taken
  int decimals;       // digits after the point
};

// The digits with at most one "." from p on, one character at a time.
digit_span scan_digits(const char* p, const char* end) {
  const char* const first = p;
  const char* point = nullptr;
  u64 w = 0;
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
  return {p, point, w, static_cast<int>(p - first) - (point != nullptr), decimals};
}

// Digits in a word, eight bytes the first lowest. A byte is a digit when
// it is 0 to 9 after "0" is taken off (t below, by an exclusive or, which
// on "0" to "9" is the subtraction); a byte above 9 sets its top bit in
// (t + 0x76) | t (10 + 0x76 = 0x80), and so does a byte of 0x80 or more.
// A carry out of a byte can only spoil the bytes after the first one that
// is not a digit, which do not count.
constexpr u64 zeros = 0x3030303030303030u;

// How many digits the eight bytes of t (the word minus "0"s) begin with:
// as counting bytes from the first while each is below 10.
[[gnu::always_inline]] inline int leading_digits(u64 t) {
  const u64 not_digit = ((t + 0x7676767676767676u) | t) & 0x8080808080808080u;
  return not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
}

// The value of the first `count` digits of t (0 to 8), as w = 10 * w +
// digit for each of them. They are moved to the top bytes with zeros in
// front (two shifts, so that 0 digits shift all out), then combined in
// pairs, fours and eights by multiplication, as in the "SIMD within a
// register" parsing of eight digits found in public write-ups on fast
// number parsing: v * 10 + (v >> 8) puts 10 * a + b of each pair in its
// first byte, and one multiplication each weighs pairs 0 and 2, and 1 and
// 3, summed in bits 32 to 63 (the same steps as thousandths_of in
// nc/usual_word.h, which explains them at length).
[[gnu::always_inline]] inline u64 digits_value(u64 t, int count) {
  const int gap = 4 * (8 - count);
  u64 v = (t << gap) << gap;
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFu) * (100 + (u64{1000000} << 32))) +
       (((v >> 16) & 0x000000FF000000FFu) * (1 + (u64{10000} << 32)))) >> 32;
  return v & 0xFFFFFFFFu;
}

// The same as scan_digits, sixteen characters at once, for the usual
// number of at most eight digits with its point: the point is taken out
// of the bytes, and the digits on both sides of it are one integer.
// Reads 16 bytes from p, which must be there, but takes nothing from end
// on.
[[gnu::always_inline]] inline digit_span scan_digits_wide(const char* p, const char* end) {
  const u64 a = load_lowest_byte_first(p) ^ zeros, b = load_lowest_byte_first(p + 8) ^ zeros;
  const auto left = static_cast<int>(std::min<std::ptrdiff_t>(end - p, 16));
  const int whole = leading_digits(a);
  if (whole == 8) return scan_digits(p, end);
  if (whole >= left || p[whole] != '.') {
    const int count = std::min(whole, left);
    return {p + count, nullptr, digits_value(a, count), count, 0};
  }
  // The point at `whole` taken out: the bytes behind it move down by one,
  // the first of b into the top byte.
  const u64 below = a & ((u64{1} << (8 * whole)) - 1);
  const u64 merged = below | (((a >> (8 * whole)) >> 8) << (8 * whole)) | (b << 56);
  int count = leading_digits(merged);
  if (count == 8 && static_cast<unsigned>(static_cast<unsigned char>(p[9]) - '0') < 10) return scan_digits(p, end);
  count = std::min(count, left - 1);  // the point is one of the characters left
  return {p + count + 1, p + whole, digits_value(merged, count), count, count - whole};
}

// Reads at most one sign, then digits with at most one "." from p on, and
// returns where the number text ends; `readable` bytes from p on may be
// read, however far end is. An integer without decimals converts with one
// correct rounding (and dividing it by 1 changes nothing); with decimals,
// when the integer and its power of ten are both exact floats, the one
// rounding of the division is correct. Anything else goes to from_chars.
// point_taken tells whether the number took a ".". Inlined into the walk:
// a call for every number costs more than the reading of most numbers.
[[gnu::always_inline]] inline const char* read_number(const char* p, const char* end, std::size_t readable,
                                                      float& value, bool& point_taken) {
  bool negative = false;
  if (p < end) {
    // Without a branch on the sign, which changes from number to number.
    const char c = *p;
    negative = c == '-';
    const bool sign = negative | (c == '+');
    p += sign;
    readable -= sign;
  }
  const digit_span d = readable >= 16 ? scan_digits_wide(p, end) : scan_digits(p, end);

  // No digit leaves w at 0, which gives the zero it should.
  float v;
  if (d.count <= 18 && d.decimals == 0)
    v = static_cast<float>(static_cast<std::int64_t>(d.w));
  else if (d.count <= 18 && d.decimals <= 10 && d.w <= exact_float_integers)
    v = static_cast<float>(static_cast<double>(d.w) * inverse_powers_of_ten[d.decimals]);
  else
    v = read_digits_exactly(p, d.end);
  // negative ? -v : v, as the sign bit set without a branch: the sign is
  // one the processor could not foresee.
  value = std::bit_cast<float>(std::bit_cast<std::uint32_t>(v) ^ (std::uint32_t{negative} << 31));
  point_taken = d.point != nullptr;
  return d.end;
}

// Takes the axis word whose letter stands at p and returns the position of
// the run's ending character. The run is found with its "." in one search,
// which is all the walk waits for; the number at its front is read apart
// from it, so that the reading of one number overlaps the search for the
// next. Bytes up to readable_end may be read, however far end is.
[[gnu::always_inline]] inline const char* take_axis_word(const char* p, const char* end, const char* readable_end,
                                                         float& coordinate, std::int16_t& pfil) {
  const char letter = *p++;
  pfil = 1;  // also for an empty run
  const run_span run = axis_run(p, end, readable_end, letter);
  while (p < run.end && *p == ' ') ++p;
  float d;
  bool point_taken;  // the number's own "."; the run's decides
  read_number(p, end, static_cast<std::size_t>(readable_end - p), d, point_taken);
  if (!run.point) d /= implied_divisor;  // the rounded value is divided, then rounded again
  coordinate = d;
  return run.end;
}

// The coordinate an axis letter sets.
float& coordinate_of(conversion_state& s, char letter) {
  return letter == 'X' ? s.xx : letter == 'Y' ? s.yy : s.zz;
}

// One character of a run into its number text, as read_number reads it:
// blanks, at most one sign, then digits with at most one ".".
void take_number_char(number_text& n, char ch) {
  switch (n.at) {
    case number_text::phase::blanks:
      if (ch == ' ') return;
      n.at = number_text::phase::digits;
      if (ch == '-' || ch == '+') {
        n.negative = ch == '-';
        return;
      }
      [[fallthrough]];
    case number_text::phase::digits: {
      const auto digit = static_cast<unsigned>(static_cast<unsigned char>(ch) - '0');
      if (digit < 10) {
        if (n.kept == 0 && digit == 0) {
          n.leading_zeros += n.point;  // a zero in front of the point is no digit at all
          return;
        }
        if (n.kept < kept_digits) {
          n.digits[n.kept++] = ch;
        } else {
          n.dropped_non_zero |= digit != 0;
        }
        n.integer_digits += !n.point;
      } else if (ch == '.' && !n.point) {
        n.point = true;
      } else {
        n.at = number_text::phase::done;
      }
      return;
    }
    case number_text::phase::done:
      return;
  }
}

// Takes run characters from p on into the walk's run; returns the position
// of the ending character, or end when the run goes on behind the piece.
const char* take_run_part(axis_walk& w, const char* p, const char* end) {
  for (; p < end && is_run_char(*p, w.letter); ++p) {
    w.chkpt |= *p == '.';
    take_number_char(w.number, *p);
  }
  return p;
}

// The walk, one for both scans: each position is tested for X, then Y,
// then Z, without going back, so a letter that ends a run is taken only
// when it comes later in that order, and the step past it means it is
// never tested as a NUL. In a line that comes in pieces, a run that
// reaches the end of a piece may go on in the next one: it is taken again
// into the walk w, which holds it until its ending character comes; a
// whole line has no such run.
template <bool in_pieces>
struct walk {
  const char* const end;
  const char* const readable_end;  // bytes up to here may be read
  conversion_state& s;
  axis_walk& w;

  // Takes the axis word of `letter` when it stands at p, and moves p to
  // the run's ending character. False when its run went on to the end of
  // the piece and is held by w.
  [[gnu::always_inline]] bool take(char letter, float& coordinate, const char*& p) {
    if (p >= end || *p != letter) return true;
    float d;
    const char* const q = take_axis_word(p, end, readable_end, d, s.pfil);
    if (in_pieces && q == end) {
      w.letter = letter;
      w.chkpt = false;
      w.number = number_text{};
      take_run_part(w, p + 1, end);
      return false;
    }
    coordinate = d;
    p = q;
    return true;
  }

  // The tests at p for the letters after `tested` (0 for all three): after
  // a run, its ending character is tested only for the letters behind the
  // run's own. Then on from the next position, to the end of the text or a
  // NUL, or until a run is held by w.
  void from(const char* p, char tested) {
    for (;;) {
      if (tested < 'X' && !take('X', s.xx, p)) return;
      if (tested < 'Y' && !take('Y', s.yy, p)) return;
      if (tested < 'Z' && !take('Z', s.zz, p)) return;
      tested = 0;
      if ((p = first_axis_letter_or_nul(p + 1, end, readable_end)) >= end) return;
      if (*p == '\0') {
        w.stopped = true;
        return;
      }
    }
  }

  // From the start of a line or piece: its first position is searched too.
  void from_start(const char* p) {
    if ((p = first_axis_letter_or_nul(p, end, readable_end)) >= end) return;
    if (*p == '\0') {
      w.stopped = true;
      return;
    }
    from(p, 0);
  }
};

}  // namespace

float read_number_text(std::string_view text, std::size_t readable_after) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && is_white_space(*p)) ++p;
  float value;
  bool point;
  read_number(p, end, static_cast<std::size_t>(end - p) + readable_after, value, point);
  return value;
}

float axis_word_value(const char* letter, const char* readable_end) {
  float v;
  bool point;
  read_number(letter + 1, readable_end, static_cast<std::size_t>(readable_end - letter - 1), v, point);
  return point ? v : v / implied_divisor;
}

void scan_axis_words(std::string_view line, conversion_state& s, std::size_t readable_after) {
  axis_walk unused;  // a whole line leaves no run open; a NUL only ends the walk
  walk<false>{line.data() + line.size(), line.data() + line.size() + readable_after, s, unused}.from_start(line.data());
}

float value_of(const number_text& n) {
  float v = 0.0f;  // no significant digit: zero of the number's sign
  if (n.kept > 0) {
    // 0.ddd...e<E>, a 1 behind the kept digits standing for every non-zero
    // digit dropped, read by from_chars, which rounds correctly.
    char text[2 + kept_digits + 1 + 1 + 20];
    char* t = text;
    *t++ = '0';
    *t++ = '.';
    std::memcpy(t, n.digits, static_cast<std::size_t>(n.kept));
    t += n.kept;
    if (n.dropped_non_zero) *t++ = '1';
    *t++ = 'e';
    const std::int64_t e = n.integer_digits > 0 ? n.integer_digits : -n.leading_zeros;
    t = std::to_chars(t, text + sizeof text, e).ptr;
    auto [ptr, ec] = std::from_chars(text, t, v, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) v = n.integer_digits > 0 ? std::numeric_limits<float>::max() : 0.0f;
  }
  return n.negative ? -v : v;
}

void scan_axis_words(std::string_view piece, axis_walk& w, conversion_state& s, std::size_t readable_after) {
  const char* p = piece.data();
  const char* const end = p + piece.size();
  walk<true> walker{end, end + readable_after, s, w};
  w.in_line = true;
  if (w.stopped) return;
  if (w.letter == 0) {
    walker.from_start(p);
    return;
  }
  // The run that the last piece left open, from the front of this one: once
  // its ending character comes, its value is stored and the walk goes on.
  p = take_run_part(w, p, end);
  if (p == end) return;
  float d = value_of(w.number);
  if (!w.chkpt) d /= implied_divisor;
  coordinate_of(s, w.letter) = d;
  const char tested = w.letter;
  w.letter = 0;
  walker.from(p, tested);
}
