// Axis-word scan: the walk over one NC line and the reading of its numbers.
#include "nc/axis_scan.h"

#include "byte_order.h"

#include "nc/byte_masks_avx2.h"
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
// it is 0 to 9 after "0" is taken off (t below); a byte above 9 sets its
// top bit in (t + 0x76) | t. A carry out of a byte can only spoil the
// bytes after the first one that is not a digit, which do not count.
constexpr u64 zeros = 0x3030303030303030u;

// How many digits the eight bytes of t (the word minus "0"s) begin with.
[[gnu::always_inline]] inline int leading_digits(u64 t) {
  const u64 not_digit = ((t + 0x7676767676767676u) | t) & 0x8080808080808080u;
  return not_digit == 0 ? 8 : std::countr_zero(not_digit) / 8;
}

// The value of the first `count` digits of t (0 to 8): moved to the top
// bytes, zeros in front (two shifts, so that 0 digits shift all out), then
// combined in pairs, fours and eights by multiplication.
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
  // The sign bit set without a branch: the sign is the coin the processor
  // would toss.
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

// How the digits of a number text of up to 15 characters are placed for
// thousandths_of, by where its "." stands and its length: moved up by
// `shift` bits, masked to the digits, and combined in pairs (bytes 0 and
// 1, 2 and 3, ...) then by the multipliers: the first pair times
// first_pairs >> 32 and the third times its low half, the second times
// second_pairs >> 32 and the fourth once.
struct digit_layout {
  std::uint64_t mask = 0;
  std::uint64_t first_pairs = 0, second_pairs = 0;
  int shift = 0;
  bool fits = false;  // the digits tell the thousandths (see thousandths_of)
};

// Indexed by 16 * (1 + the point's place, or 0 without a point) + length.
// With a point, the integer digits end at byte 2 and the decimals start
// at byte 4, the point cleared: the bytes are integer * 10 and four
// decimals, combined as integer * 10^4 + decimals. Without one, the
// digits end at byte 6, combined as an integer of eight digits: ten times
// the number's thousandths.
constexpr auto digit_layouts = [] {
  std::array<digit_layout, 256> table{};
  for (int point = -1; point < 15; ++point) {
    for (int length = 0; length < 16; ++length) {
      digit_layout& d = table[static_cast<std::size_t>(16 * (point + 1) + length)];
      if (point < 0 && length <= 6) {
        d.shift = 8 * (7 - length);
        d.mask = 0x00FFFFFFFFFFFFFFu;
        d.first_pairs = 100 + (u64{1000000} << 32);
        d.second_pairs = 1 + (u64{10000} << 32);
        d.fits = true;
      } else if (point >= 0 && point < length && point <= 3 && length - point - 1 <= 4) {
        const int decimals = length - point - 1;
        d.shift = 8 * (3 - point);
        d.mask = 0x0000000000FFFFFFu | (((u64{1} << (8 * decimals)) - 1) << 32);
        d.first_pairs = 100 + (u64{100000} << 32);
        d.second_pairs = 1 + (u64{1000} << 32);
        d.fits = true;
      }
    }
  }
  return table;
}();

// The thousandths that the drawing text of the float read from the
// digits [t, t + length) shows, the "." at `point_place` - 1 among them
// (0: none), unsigned, when the digits tell them for certain (see
// common_lines): at most three digits in front of the point and four
// behind it, or at most six digits without one. Else false. Without a
// branch on the digits, which a program tosses like a coin (a point or
// not, three decimals or four); 8 bytes from t are read.
[[gnu::always_inline]] inline bool thousandths_of(const char* t, int length, int point_place,
                                                  std::uint32_t& thousandths) {
  const digit_layout& d = digit_layouts[static_cast<std::size_t>(16 * std::min(point_place, 15) + std::min(length, 15))];
  u64 v = ((load_lowest_byte_first(t) ^ zeros) << d.shift) & d.mask;
  v = v * 10 + (v >> 8);
  const u64 w = ((((v & 0x000000FF000000FFu) * d.first_pairs) + (((v >> 16) & 0x000000FF000000FFu) * d.second_pairs)) >>
                 32) & 0xFFFFFFFFu;
  // w is the number in ten-thousandths: rounded to thousandths, up from a
  // dropped 6 to 9 (w + 4 then carries into the tens). A dropped 5 (four
  // decimals) is a tie that the float decides, as read from the digits
  // (at most 7 of them, so below 2^24), against w / 10^4; both products
  // are exact.
  u64 rounded = (w + 4) / 10;
  if (w + 4 - 10 * rounded == 9) [[unlikely]] {
    const auto f = static_cast<float>(static_cast<double>(w) * inverse_powers_of_ten[4]);
    const double above = static_cast<double>(f) * 1e4 - static_cast<double>(w);
    rounded += (above > 0) | ((above == 0) & ((rounded & 1) != 0));  // an exact tie to even
  }
  thousandths = static_cast<std::uint32_t>(rounded);
  return d.fits & (rounded < 1000000);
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

float common_word_value(const char* letter, const char* readable_end) {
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

namespace {

// The scan of scan_common_lines, built once for the baseline and, with
// avx2, once for the processors that have AVX2 and BMI2.
// The word of axis `axis` (0 to 2 for X to Z) whose letter stands at `at`
// in a line of the 64 bytes at base, whose masks are m: false when the
// walk would not read it to its end, as in a line of another form; else
// its coordinate as common_lines hands it on.
template <int axis>
[[gnu::always_inline]] inline bool take_common_word(const char* base, const byte_masks& m, int at,
                                                    const char* readable_end, std::uint32_t& coordinate,
                                                    float& value) {
  const char c = base[at + 1];
  const bool negative = c == '-';
  const int first = at + 1 + (negative | (c == '+'));  // a sign stands before the line feed: at most its place
  // The line feed ends the digits and the blanks; the run ends at `after`,
  // and the walk goes on from there as from the end of any run: the byte
  // there is no run character, and an axis letter only of a later axis.
  const int end = first + __builtin_ctzll(~m.digit_or_point >> first);
  const int after = end + __builtin_ctzll(~m.blank >> end);
  const u64 ends_badly = m.run | (axis == 0 ? m.x : axis == 1 ? m.x | m.y : m.axis);
  if ((ends_badly >> after) & 1) return false;
  const u64 points = (m.point >> first) & ((u64{1} << (end - first)) - 1);
  if ((points & (points - 1)) != 0) return false;
  // One more than where the point stands, or 0 without one: the number is
  // shorter than 63 bytes, so its bit 63 is never a point.
  const int point_place = (__builtin_ctzll(points | (u64{1} << 63)) + 1) & 63;
  std::uint32_t t;
  if (thousandths_of(base + first, end - first, point_place, t)) [[likely]] {
    coordinate = t | (std::uint32_t{negative} << 31);
  } else {
    // The float itself, as the walk reads it.
    value = ::common_word_value(base + at, readable_end);
    coordinate = common_lines::as_float;
  }
  return true;
}

template <bool avx2>
inline void scan_common_lines_with(const char* p, const char* lim, const char* readable_end, common_lines& out) {
  const char* last_word[3] = {};  // the letter of the last word of each axis
  int n = 0;
  // The lines whose line feeds fall in the 64 bytes from p, one block of
  // masks after another; a block starts at the line the one before it
  // did not hold whole.
  while (n < common_lines::most && p < lim && readable_end - p >= 64) {
    const char* const base = p;
#if defined(NC2CDL_WIDE_AVX2)
    const byte_masks m = avx2 ? byte_masks_avx2_inline(p) : byte_masks_of(p);
#else
    const byte_masks m = byte_masks_of(p);
#endif
    // The line feeds of the whole lines in front of lim; none: a line of
    // 64 bytes or more.
    u64 ends = lim - base < 64 ? m.lf & ((u64{1} << (lim - base)) - 1) : m.lf;
    if (ends == 0) break;
    for (int from = 0; ends != 0 && n < common_lines::most; ends &= ends - 1, ++n) {
      const int lf_at = __builtin_ctzll(ends);
      const u64 line = (u64{1} << lf_at) - (u64{1} << from);
      // No CR or NUL in the line but a CR right before its line feed.
      if (const u64 stops = m.stop & line; stops != 0) [[unlikely]] {
        if (stops != u64{1} << (lf_at - 1) || base[lf_at - 1] != '\r') goto other_form;
      }
      // Each axis letter at most once, each word taken in turn.
      const u64 xs = m.x & line, ys = m.y & line, zs = m.axis & ~(m.x | m.y) & line;
      if (((xs & (xs - 1)) | (ys & (ys - 1)) | (zs & (zs - 1))) != 0) goto other_form;
      const int x_at = __builtin_ctzll(xs | (u64{1} << 63)), y_at = __builtin_ctzll(ys | (u64{1} << 63)),
                z_at = __builtin_ctzll(zs | (u64{1} << 63));
      if (xs != 0 && !take_common_word<0>(base, m, x_at, readable_end, out.coordinate[n][0], out.value[n][0]))
        goto other_form;
      if (ys != 0 && !take_common_word<1>(base, m, y_at, readable_end, out.coordinate[n][1], out.value[n][1]))
        goto other_form;
      if (zs != 0 && !take_common_word<2>(base, m, z_at, readable_end, out.coordinate[n][2], out.value[n][2]))
        goto other_form;
      // The last word of each axis, once the whole line is taken.
      last_word[0] = xs != 0 ? base + x_at : last_word[0];
      last_word[1] = ys != 0 ? base + y_at : last_word[1];
      last_word[2] = zs != 0 ? base + z_at : last_word[2];
      from = lf_at + 1;
      p = base + from;
      out.end[n] = p;
      out.axes[n] = static_cast<std::uint8_t>(unsigned{xs != 0} | unsigned{ys != 0} << 1 | unsigned{zs != 0} << 2);
    }
  }
other_form:
  out.count = n;
  for (int axis = 0; axis < 3; ++axis) out.last_word[axis] = last_word[axis];
}

#if defined(NC2CDL_WIDE_AVX2)
// Flattened: the scan and the masks inlined, so that they are built with
// the instructions of this function.
[[gnu::target("avx2,bmi,bmi2"), gnu::flatten, gnu::noinline]] void scan_common_lines_avx2(const char* p, const char* lim,
                                                                                          const char* readable_end,
                                                                                          common_lines& out) {
  scan_common_lines_with<true>(p, lim, readable_end, out);
}
#endif

}  // namespace

void scan_common_lines(const char* p, const char* lim, const char* readable_end, common_lines& out) {
#if defined(NC2CDL_WIDE_AVX2)
  if (byte_masks_avx2_usable) {
    scan_common_lines_avx2(p, lim, readable_end, out);
    return;
  }
#endif
  scan_common_lines_with<false>(p, lim, readable_end, out);
}

void scan_common_lines_baseline(const char* p, const char* lim, const char* readable_end, common_lines& out) {
  scan_common_lines_with<false>(p, lim, readable_end, out);
}
