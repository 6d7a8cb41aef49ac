// The byte masks of the common-line scan from 32 bytes at a time, for the
// x86-64 processors that have AVX2, inlined into the scan built for them.
#pragma once

#include "nc/byte_search.h"

#if defined(NC2CDL_WIDE_AVX2)
#include <immintrin.h>

// The same tests as byte_masks_wide, written out without helpers, which
// would not take this function's instruction set.
[[gnu::target("avx2")]] inline byte_masks byte_masks_avx2_inline(const char* p) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
#define NC2CDL_MASK(test_a, test_b)                                                          \
  (static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(test_a))) |        \
   static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(test_b))) << 32)
#define NC2CDL_EQ(x, c) _mm256_cmpeq_epi8(x, _mm256_set1_epi8(c))
  // A range test as one signed comparison: the range moved to start at -128.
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
