// The byte masks of 64 bytes of NC text, which the usual-line scan reads
// its lines and words from: one bit a byte for each class of byte it asks
// about, each byte looked at once for all of them. Three forms give the
// same masks: eight bytes at a time in a plain 64-bit word (every
// processor), sixteen at a time with SSE2 (every x86-64 processor), and 32
// at a time with AVX2 (the x86-64 processors that have it and BMI2, found
// when the program starts). with_widest_masks is the one place that picks
// the form for the running processor.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "nc/byte_search.h"  // NC2CDL_WIDE_SSE2, load16

// Bit k stands for byte k of the 64.
struct byte_masks {
  std::uint64_t lf = 0;              // line feeds
  std::uint64_t digit_or_point = 0;  // "0" to "9" and "."
  std::uint64_t point = 0;           // "."
  std::uint64_t blank = 0;           // " "
  std::uint64_t run = 0;             // what a run takes but its letter: digits, ".", "+", "-" and " "
  std::uint64_t axis = 0;            // "X", "Y" and "Z"
  std::uint64_t x = 0;               // "X"
  std::uint64_t y = 0;               // "Y"; the "Z"s are the axis letters that are neither
  std::uint64_t stop = 0;            // CR and NUL
};

// The masks from eight bytes at a time in a 64-bit word. Each test leaves
// the top bit of every byte that passes it (the plain equivalent: for each
// byte, bit 7 = the test on that byte), and the eight top bits are then
// gathered into eight bits. Both are the usual tricks of "SIMD within a
// register" found in public collections of bit manipulations.
inline byte_masks byte_masks_plain(const char* p) {
  using u64 = std::uint64_t;
  constexpr u64 ones = 0x0101010101010101u, low7 = 0x7F7F7F7F7F7F7F7Fu, tops = 0x8080808080808080u;
  // The top bit of each byte of w that is zero. (w & low7) + low7 sets a
  // byte's top bit when its low seven bits are not all zero, without a
  // carry into the next byte; or-ing w adds bytes whose own top bit is set.
  const auto zero_bytes = [](u64 w) { return ~(((w & low7) + low7) | w) & tops; };
  // Bits 0 to 7 from the top bits of the eight bytes, the first byte
  // lowest: after the shift byte k is 0 or 1 at bit 8k, and byte 7 - k of
  // the multiplier, 2^k at bit 8(7 - k), moves it to bit 56 + k; the
  // other products fall below bit 56 or beyond bit 63, and none carries
  // into the top byte, which the last shift keeps.
  const auto gather = [](u64 t) { return ((t >> 7) * 0x0102040810204080u) >> 56; };
  byte_masks m;
  for (int k = 0; k < 8; ++k) {
    u64 w;
    std::memcpy(&w, p + 8 * k, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    // The bytes equal to c are the zero bytes of w ^ c in every byte.
    const auto eq = [&](char c) { return zero_bytes(w ^ (ones * static_cast<unsigned char>(c))); };
    // A byte from `first` to `last`: its low seven bits plus 0x80 - first
    // reach 0x80 but plus 0x80 - (last + 1) do not, and its own top bit is
    // clear; no sum carries out of its byte.
    const u64 low = w & low7;
    const auto in_range = [&](unsigned char first, unsigned char last) {
      return (low + ones * (0x80u - first)) & ~(low + ones * (0x80u - last - 1u)) & ~w & tops;
    };
    const u64 digit = in_range('0', '9');
    const u64 point = eq('.'), blank = eq(' ');
    const int at = 8 * k;
    m.lf |= gather(eq('\n')) << at;
    m.digit_or_point |= gather(digit | point) << at;
    m.point |= gather(point) << at;
    m.blank |= gather(blank) << at;
    m.run |= gather(digit | point | blank | eq('+') | eq('-')) << at;
    m.axis |= gather(in_range('X', 'Z')) << at;
    m.x |= gather(eq('X')) << at;
    m.y |= gather(eq('Y')) << at;
    m.stop |= gather(eq('\r') | zero_bytes(w)) << at;
  }
  return m;
}

#if defined(NC2CDL_WIDE_SSE2)
// The same masks from sixteen bytes at a time, one mask after the other
// over the four loads, so that the values of one mask stay in registers.
// The processor gathers the top bits itself (movemask).
inline byte_masks byte_masks_sse2(const char* p) {
  const __m128i v[4] = {load16(p), load16(p + 16), load16(p + 32), load16(p + 48)};
  // The 64 bits of a test of each byte.
  const auto mask = [&](auto test) {
    std::uint64_t m = 0;
    for (int k = 0; k < 4; ++k)
      m |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(test(v[k])))) << (16 * k);
    return m;
  };
  const auto eq = [](__m128i x, char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
  // first <= x < first + n as one signed comparison (SSE2 has no unsigned
  // one): x - first + 0x80 < n + 0x80 in signed bytes, where the range has
  // moved to start at -128.
  const auto in_range = [](__m128i x, char first, int n) {
    return _mm_cmplt_epi8(_mm_add_epi8(x, _mm_set1_epi8(static_cast<char>(0x80 - first))),
                          _mm_set1_epi8(static_cast<char>(0x80 + n)));
  };
  const auto digit_or_point = [&](__m128i x) { return _mm_or_si128(in_range(x, '0', 10), eq(x, '.')); };
  byte_masks m;
  m.lf = mask([&](__m128i x) { return eq(x, '\n'); });
  m.digit_or_point = mask(digit_or_point);
  m.point = mask([&](__m128i x) { return eq(x, '.'); });
  m.blank = mask([&](__m128i x) { return eq(x, ' '); });
  m.run = m.digit_or_point | m.blank | mask([&](__m128i x) { return _mm_or_si128(eq(x, '+'), eq(x, '-')); });
  m.axis = mask([&](__m128i x) { return in_range(x, 'X', 3); });
  m.x = mask([&](__m128i x) { return eq(x, 'X'); });
  m.y = mask([&](__m128i x) { return eq(x, 'Y'); });
  m.stop = mask([&](__m128i x) { return _mm_or_si128(eq(x, '\r'), _mm_cmpeq_epi8(x, _mm_setzero_si128())); });
  return m;
}
#endif

#if defined(NC2CDL_WIDE_SSE2) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define NC2CDL_WIDE_AVX2 1
#include <immintrin.h>

// The processor has AVX2 and BMI2, told once when the program starts.
extern const bool byte_masks_avx2_usable;

// The same masks from 32 bytes at a time, for a function built for AVX2
// that inlines it. Written out without helpers, which would not take this
// function's instruction set.
[[gnu::target("avx2")]] inline byte_masks byte_masks_avx2(const char* p) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
#define NC2CDL_MASK(test_a, test_b)                                                          \
  (static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(test_a))) |        \
   static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(test_b))) << 32)
#define NC2CDL_EQ(x, c) _mm256_cmpeq_epi8(x, _mm256_set1_epi8(c))
  // The range test of byte_masks_sse2, in 32 bytes.
#define NC2CDL_IN_RANGE(x, first, n)                                                     \
  _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0x80 + (n))),                    \
                    _mm256_add_epi8(x, _mm256_set1_epi8(static_cast<char>(0x80 - (first)))))
  byte_masks m;
  const __m256i point_a = NC2CDL_EQ(a, '.'), point_b = NC2CDL_EQ(b, '.');
  m.lf = NC2CDL_MASK(NC2CDL_EQ(a, '\n'), NC2CDL_EQ(b, '\n'));
  m.digit_or_point = NC2CDL_MASK(_mm256_or_si256(NC2CDL_IN_RANGE(a, '0', 10), point_a),
                                 _mm256_or_si256(NC2CDL_IN_RANGE(b, '0', 10), point_b));
  m.point = NC2CDL_MASK(point_a, point_b);
  m.blank = NC2CDL_MASK(NC2CDL_EQ(a, ' '), NC2CDL_EQ(b, ' '));
  m.run = m.digit_or_point | m.blank |
          NC2CDL_MASK(_mm256_or_si256(NC2CDL_EQ(a, '+'), NC2CDL_EQ(a, '-')),
                      _mm256_or_si256(NC2CDL_EQ(b, '+'), NC2CDL_EQ(b, '-')));
  m.axis = NC2CDL_MASK(NC2CDL_IN_RANGE(a, 'X', 3), NC2CDL_IN_RANGE(b, 'X', 3));
  m.x = NC2CDL_MASK(NC2CDL_EQ(a, 'X'), NC2CDL_EQ(b, 'X'));
  m.y = NC2CDL_MASK(NC2CDL_EQ(a, 'Y'), NC2CDL_EQ(b, 'Y'));
  m.stop = NC2CDL_MASK(_mm256_or_si256(NC2CDL_EQ(a, '\r'), NC2CDL_EQ(a, '\0')),
                       _mm256_or_si256(NC2CDL_EQ(b, '\r'), NC2CDL_EQ(b, '\0')));
#undef NC2CDL_MASK
#undef NC2CDL_EQ
#undef NC2CDL_IN_RANGE
  return m;
}
#endif

// The masks of the 64 bytes from p in the form `avx2` tells: AVX2, or the
// widest form of the build's baseline (SSE2 where the build has it, else
// the plain one). avx2 is true only inside with_widest_masks's AVX2 form.
template <bool avx2>
[[gnu::always_inline]] inline byte_masks masks_of(const char* p) {
#if defined(NC2CDL_WIDE_AVX2)
  if constexpr (avx2) return byte_masks_avx2(p);
#endif
#if defined(NC2CDL_WIDE_SSE2)
  return byte_masks_sse2(p);
#else
  return byte_masks_plain(p);
#endif
}

#if defined(NC2CDL_WIDE_AVX2)
// body in the form for AVX2 and BMI2, flattened: everything it calls is
// inlined here, and so built with these instructions too.
template <typename body_type>
[[gnu::target("avx2,bmi,bmi2"), gnu::flatten, gnu::noinline]] void run_with_avx2_masks(body_type& body) {
  body.template operator()<true>();
}
#endif

// Runs body.template operator()<avx2>() in the widest form the running
// processor takes: avx2 true where it has AVX2 and BMI2, and the whole of
// the body built for them; else avx2 false, the build's baseline. body
// reads its masks with masks_of<avx2>.
template <typename body_type>
[[gnu::always_inline]] inline void with_widest_masks(body_type&& body) {
#if defined(NC2CDL_WIDE_AVX2)
  if (byte_masks_avx2_usable) {
    run_with_avx2_masks(body);
    return;
  }
#endif
  body.template operator()<false>();
}
