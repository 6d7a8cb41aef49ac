// Whether the running processor has AVX2 and BMI2, for with_widest_masks.
#include "nc/byte_masks.h"

#if defined(NC2CDL_WIDE_AVX2)

namespace {

bool processor_has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi2") != 0;
}

}  // namespace

const bool byte_masks_avx2_usable = processor_has_avx2();
#endif
