// Axis-word scan: the walk over one NC line and the reading of its numbers.
#include "nc/axis_scan.h"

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

// The eight bytes at p as a word, the first of them lowest, whatever the
// machine's byte order.
[[gnu::always_inline]] inline u64 load_lowest_byte_first(const char* p) {
  u64 word;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) {
    u64 swapped = 0;
    for (int k = 0; k < 8; ++k) swapped |= ((word >> (8 * k)) & 0xFF) << (8 * (7 - k));
    word = swapped;
  }
  return word;
}

// The run of digits at the front of the eight bytes at p, at most up to
// end: how many there are and their value. Each byte is a digit when it
// is 0 to 9 after "0" is taken off; a byte above 9 sets its top bit in
// (t + 0x76) | t. A carry out of a byte can only spoil the bytes after the
// first one that is not a digit, which do not count.
struct eight_digit_run {
  int count;
  u64 value;
};

[[gnu::always_inline]] inline eight_digit_run digits_at(const char* p, const char* end) {
  const u64 word = load_lowest_byte_first(p);
  const u64 t = word ^ 0x3030303030303030u;
  const u64 not_digit = ((t + 0x7676767676767676u) | t) & 0x8080808080808080u;
  int count = not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
  count = std::min(count, static_cast<int>(end - p));
  if (count == 0) return {0, 0};
  // The digits moved to the top bytes, zeros in front, then combined in
  // pairs, fours and eights by multiplication.
  u64 v = t << (8 * (8 - count));
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000FF000000FFu) * (100 + (u64{1000000} << 32))) +
       (((v >> 16) & 0x000000FF000000FFu) * (1 + (u64{10000} << 32)))) >> 32;
  return {count, v & 0xFFFFFFFFu};
}

constexpr u64 powers_of_ten[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The same as scan_digits, eight characters at a time, for the usual
// number of at most seven digits on each side of the point; reads up to 16
// bytes from p, which must be there, but takes nothing from end on.
[[gnu::always_inline]] inline digit_span scan_digits_wide(const char* p, const char* end) {
  const eight_digit_run whole = digits_at(p, end);
  const char* q = p + whole.count;
  if (whole.count == 8) return scan_digits(p, end);
  if (q == end || *q != '.') return {q, nullptr, whole.value, whole.count, 0};
  const eight_digit_run fraction = digits_at(q + 1, end);
  if (fraction.count == 8) return scan_digits(p, end);
  return {q + 1 + fraction.count, q, whole.value * powers_of_ten[fraction.count] + fraction.value,
          whole.count + fraction.count, fraction.count};
}

// Reads at most one sign, then digits with at most one "." from p on, and
// returns where the number text ends; `readable` bytes from p on may be
// read, however far end is. An integer without decimals converts with one
// correct rounding (and dividing it by 1 changes nothing); with decimals,
// when the integer and its power of ten are both exact floats, the one
// rounding of the division is correct. Anything else goes to from_chars.
// point_taken tells whether the number took a ".".
const char* read_number(const char* p, const char* end, std::size_t readable, float& value,
                        bool& point_taken) {
  bool negative = false;
  if (p < end) {
    // Without a branch on the sign, which a program's numbers toss like a coin.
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
  value = negative ? -v : v;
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
      if ((p = first_axis_letter_or_nul(p + 1, end)) >= end) return;
      if (*p == '\0') {
        w.stopped = true;
        return;
      }
    }
  }

  // From the start of a line or piece: its first position is searched too.
  void from_start(const char* p) {
    if ((p = first_axis_letter_or_nul(p, end)) >= end) return;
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
