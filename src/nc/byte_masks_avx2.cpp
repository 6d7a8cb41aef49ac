// Whether the running processor has AVX2, and the byte masks from 32 bytes
// at a time on its own, as the tests call it.
#include "nc/byte_masks_avx2.h"

#if defined(NC2CDL_WIDE_AVX2)

namespace {

bool processor_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi2") != 0;
}

}  // namespace

const bool byte_masks_avx2_usable = processor_has_avx2();

[[gnu::target("avx2")]] byte_masks byte_masks_avx2(const char* p) { return byte_masks_avx2_inline(p); }
#endif
