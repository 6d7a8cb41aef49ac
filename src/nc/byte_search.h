// The byte searches of the NC reader and the walk: a line's end, the last
// line feed of a block, the line feeds of a chunk counted, an axis word's
// run and the next axis letter. Each looks at sixteen bytes at a time
// where the processor loads that many at once (SSE2 on x86, NEON on
// arm64), and at one byte at a time elsewhere. NC2CDL_NO_WIDE_LOADS (the
// CMake option NC2CDL_WIDE_LOADS=OFF) builds the plain forms on every
// processor, so that they are tested too; each form gives the same
// results. The usual-line scan's masks of 64 bytes are in nc/byte_masks.h.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if !defined(NC2CDL_NO_WIDE_LOADS) && defined(__SSE2__)
#define NC2CDL_WIDE_SSE2 1
#include <emmintrin.h>
#elif !defined(NC2CDL_NO_WIDE_LOADS) && defined(__aarch64__) && defined(__ARM_NEON)
#define NC2CDL_WIDE_NEON 1
#include <arm_neon.h>
#endif

// Bytes loaded at once by the wide forms.
constexpr std::size_t wide_load = 16;
// Bytes the line-end search looks at in one step: an NC line is mostly
// shorter, so that one step finds its end.
constexpr std::size_t line_end_step = 2 * wide_load;

// What the axis-letter search stops at, for its plain form.
constexpr std::array<bool, 256> axis_letter_or_nul = [] {
  std::array<bool, 256> stop{};
  stop['X'] = stop['Y'] = stop['Z'] = stop['\0'] = true;
  return stop;
}();

#if defined(NC2CDL_WIDE_SSE2)

// One bit for each of the sixteen bytes of v that equals its byte of a.
inline unsigned matches(__m128i v, __m128i a) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, a)));
}
inline __m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

#elif defined(NC2CDL_WIDE_NEON)

// Four bits for each of sixteen bytes that are all ones or all zeros (a
// comparison's result), the first byte lowest: arm64 has no single
// instruction that gathers one bit a byte, and this narrowing shift is the
// cheapest way to a mask.
inline std::uint64_t nibble_mask(uint8x16_t eq) {
  return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(eq), 4)), 0);
}
inline uint8x16_t load16(const char* p) { return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p)); }

#endif

// The first byte equal to ch in [p, end), or end. libc's memchr loads as
// many bytes at once as the processor can; the plain form is a loop.
inline const char* first_byte(const char* p, const char* end, char ch) {
#if defined(NC2CDL_NO_WIDE_LOADS)
  while (p < end && *p != ch) ++p;
  return p;
#else
  const void* at = p < end ? std::memchr(p, ch, static_cast<std::size_t>(end - p)) : nullptr;
  return at != nullptr ? static_cast<const char*>(at) : end;
#endif
}

// The last byte equal to ch in [begin, end), or null; from the end back,
// since a long line is searched back all the way. In the wide forms the
// last match of sixteen bytes is the highest bit set in their mask, at
// 31 - countl_zero of the 32-bit mask (NEON: 63 - countl_zero of the
// 64-bit mask of four bits a byte, over 4).
inline const char* last_byte(const char* begin, const char* end, char ch) {
#if defined(NC2CDL_WIDE_SSE2)
  const __m128i wanted = _mm_set1_epi8(ch);
  for (; end - begin >= 16; end -= 16) {
    const unsigned hits = matches(load16(end - 16), wanted);
    if (hits != 0) return end - 16 + (31 - std::countl_zero(hits));
  }
#elif defined(NC2CDL_WIDE_NEON)
  const uint8x16_t wanted = vdupq_n_u8(static_cast<std::uint8_t>(ch));
  for (; end - begin >= 16; end -= 16) {
    const std::uint64_t hits = nibble_mask(vceqq_u8(load16(end - 16), wanted));
    if (hits != 0) return end - 16 + (63 - std::countl_zero(hits)) / 4;
  }
#endif
  while (end != begin)
    if (*--end == ch) return end;
  return nullptr;
}

// The number of line feeds in text, as `n += *p == '\n'` for every byte.
// The wide forms count in sixteen byte lanes at once: a comparison gives
// -1 in each lane that matches, which subtracted adds one; a lane counts
// at most 255 matches before the lanes are summed (SSE2: psadbw, the sum
// of the bytes' distances from zero; NEON: the sum across the vector).
inline std::size_t count_line_feeds(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  std::size_t n = 0;
#if defined(NC2CDL_WIDE_SSE2)
  const __m128i lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  while (end - p >= 16) {
    __m128i lanes = zero;
    for (int k = 0; k < 255 && end - p >= 16; ++k, p += 16)
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(load16(p), lf));  // a match is -1
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  }
#elif defined(NC2CDL_WIDE_NEON)
  const uint8x16_t lf = vdupq_n_u8('\n');
  while (end - p >= 16) {
    uint8x16_t lanes = vdupq_n_u8(0);
    for (int k = 0; k < 255 && end - p >= 16; ++k, p += 16)
      lanes = vsubq_u8(lanes, vceqq_u8(load16(p), lf));  // a match is 0xFF, that is -1
    n += vaddlvq_u8(lanes);
  }
#endif
  for (; p < end; ++p) n += *p == '\n';
  return n;
}

// The first CR or LF in [p, lim), or lim. The wide forms read up to
// line_end_step - 1 bytes past lim, which must be readable.
inline const char* first_cr_or_lf(const char* p, const char* lim) {
#if defined(NC2CDL_WIDE_SSE2)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; p < lim; p += line_end_step) {
    const __m128i v = load16(p), w = load16(p + 16);
    const unsigned hits = (matches(v, cr) | matches(v, lf)) | (matches(w, cr) | matches(w, lf)) << 16;
    if (hits != 0) return std::min(p + std::countr_zero(hits), lim);
  }
  return lim;
#elif defined(NC2CDL_WIDE_NEON)
  const uint8x16_t cr = vdupq_n_u8('\r'), lf = vdupq_n_u8('\n');
  for (; p < lim; p += wide_load) {
    const uint8x16_t v = load16(p);
    const std::uint64_t hits = nibble_mask(vorrq_u8(vceqq_u8(v, cr), vceqq_u8(v, lf)));
    if (hits != 0) return std::min(p + std::countr_zero(hits) / 4, lim);
  }
  return lim;
#else
  while (p < lim && *p != '\r' && *p != '\n') ++p;
  return p;
#endif
}

// A run takes digits, ".", signs, blanks and the axis letter itself.
constexpr bool is_run_char(char ch, char letter) {
  return (ch >= '0' && ch <= '9') || ch == '.' || ch == '-' || ch == '+' || ch == ' ' || ch == letter;
}

// The run behind an axis letter: where it ends (its ending character, or
// the end of the text) and whether it holds a ".".
struct run_span {
  const char* end;
  bool point;
};

// The run of `letter` from p on, in [p, end). The wide forms take a run
// shorter than sixteen bytes, the usual one, with one load, when sixteen
// bytes from p on are readable (up to readable_end), and go on byte by
// byte behind a longer one.
[[gnu::always_inline]] inline run_span axis_run(const char* p, const char* end, const char* readable_end,
                                                char letter) {
#if defined(NC2CDL_WIDE_SSE2) || defined(NC2CDL_WIDE_NEON)
  if (readable_end - p >= 16) {
#if defined(NC2CDL_WIDE_SSE2)
    const __m128i v = load16(p);
    // A digit is below "0" + 10 after both are moved down by 128, in the
    // signed comparison SSE2 has.
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - '0'))),
                                         _mm_set1_epi8(static_cast<char>(0x80 + 10)));
    const __m128i point = _mm_cmpeq_epi8(v, _mm_set1_epi8('.'));
    const __m128i signs = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')), _mm_cmpeq_epi8(v, _mm_set1_epi8('+')));
    const __m128i others = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8(letter)));
    const unsigned taken = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(digit, point), _mm_or_si128(signs, others))));
    const unsigned points = static_cast<unsigned>(_mm_movemask_epi8(point));
    const int bits = std::countr_zero(~taken);  // one bit a byte; 16 when all sixteen are taken
    constexpr int per_byte = 1;
#else
    const uint8x16_t v = load16(p);
    const uint8x16_t digit = vcltq_u8(vsubq_u8(v, vdupq_n_u8('0')), vdupq_n_u8(10));
    const uint8x16_t point = vceqq_u8(v, vdupq_n_u8('.'));
    const uint8x16_t signs = vorrq_u8(vceqq_u8(v, vdupq_n_u8('-')), vceqq_u8(v, vdupq_n_u8('+')));
    const uint8x16_t others =
        vorrq_u8(vceqq_u8(v, vdupq_n_u8(' ')), vceqq_u8(v, vdupq_n_u8(static_cast<std::uint8_t>(letter))));
    const std::uint64_t taken = nibble_mask(vorrq_u8(vorrq_u8(digit, point), vorrq_u8(signs, others)));
    const std::uint64_t points = nibble_mask(point);
    const int bits = std::countr_zero(~taken);  // four bits a byte; 64 when all sixteen are taken
    constexpr int per_byte = 4;
#endif
    // The run ends in the load, or the text does.
    const int length = static_cast<int>(std::min<std::ptrdiff_t>(bits / per_byte, end - p));
    if (length < 16) {
      const std::uint64_t in_run = (std::uint64_t{1} << (per_byte * length)) - 1;
      return {p + length, (points & in_run) != 0};
    }
    bool point_seen = points != 0;
    for (p += 16; p < end && is_run_char(*p, letter); ++p) point_seen |= *p == '.';
    return {p, point_seen};
  }
#endif
  (void)readable_end;
  bool point_seen = false;
  for (; p < end && is_run_char(*p, letter); ++p) point_seen |= *p == '.';
  return {p, point_seen};
}

// The first "X", "Y", "Z" or NUL in [p, end), or end: sixteen bytes at a
// time while as many are readable (up to readable_end, at or behind end),
// then one by one.
[[gnu::always_inline]] inline const char* first_axis_letter_or_nul(const char* p, const char* end,
                                                                  const char* readable_end) {
#if defined(NC2CDL_WIDE_SSE2)
  const __m128i x = _mm_set1_epi8('X'), y = _mm_set1_epi8('Y'), z = _mm_set1_epi8('Z');
  const __m128i nul = _mm_setzero_si128();
  for (; p < end && readable_end - p >= 16; p += 16) {
    const __m128i v = load16(p);
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, x), _mm_cmpeq_epi8(v, y)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, z), _mm_cmpeq_epi8(v, nul)));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return std::min(p + std::countr_zero(mask), end);
  }
#elif defined(NC2CDL_WIDE_NEON)
  // "X" to "Z" are one range: a byte minus "X" is below 3, or the byte is 0.
  const uint8x16_t x = vdupq_n_u8('X'), three = vdupq_n_u8(3), nul = vdupq_n_u8(0);
  for (; p < end && readable_end - p >= 16; p += 16) {
    const uint8x16_t v = load16(p);
    const uint8x16_t hits = vorrq_u8(vcltq_u8(vsubq_u8(v, x), three), vceqq_u8(v, nul));
    const std::uint64_t mask = nibble_mask(hits);
    if (mask != 0) return std::min(p + std::countr_zero(mask) / 4, end);
  }
#else
  (void)readable_end;
#endif
  p = std::min(p, end);  // a wide step may have gone past it
  while (p < end && !axis_letter_or_nul[static_cast<unsigned char>(*p)]) ++p;
  return p;
}
