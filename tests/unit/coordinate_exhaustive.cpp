// Every one of the 2^32 float bit patterns through format_coordinate,
// against the reference text. Runs only with the "exhaustive" label.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "cdl/coordinate.h"
#include "reference/coordinate.h"

namespace {

// Each thread draws slice numbers from one shared atomic counter until they run out, so a thread
// with quick slices simply takes more. The totals are judged only after every thread is joined.
TEST(FormatCoordinateExhaustive, EveryFiniteFloat) {
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  constexpr std::uint64_t slices = 4096;  // handed out one at a time to the threads
  std::atomic<std::uint64_t> next_slice{0};
  std::atomic<std::uint64_t> failures{0}, checked{0};
  std::mutex report;

  auto work = [&] {
    char got[coordinate_text_max + 8], want[coordinate_text_max + 8];
    std::uint64_t done = 0;
    for (std::uint64_t s; (s = next_slice++) < slices;) {
      // A slice is 2^20 patterns, and 4096 of them make 2^32. The last one ends at 2^32 itself,
      // which needs 64 bits: in 32 it would wrap to 0.
      const std::uint64_t first = s << 20, last = first + (std::uint64_t{1} << 20);
      for (std::uint64_t b = first; b < last; ++b) {
        const float v = std::bit_cast<float>(static_cast<std::uint32_t>(b));
        if (!std::isfinite(v)) continue;
        const std::size_t n = format_coordinate(v, got);
        const std::size_t m = reference::coordinate(v, want);
        ++done;
        if (n != m || std::memcmp(got, want, n) != 0) {
          // Failures past the 20th are still counted, just not printed.
          if (++failures <= 20) {
            std::lock_guard lock(report);
            ADD_FAILURE() << "bits " << std::hex << b << ": " << std::string(got, n)
                          << ", expected " << std::string(want, m);
          }
        }
      }
    }
    // Added once per thread, which keeps the inner loop off the shared counter.
    checked += done;
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  for (auto& t : pool) t.join();

  EXPECT_EQ(failures.load(), 0u);
  // Patterns with all eight exponent bits set are not finite: 2 signs times 2^23 fractions, or
  // 2^24. A skipped slice would show here.
  EXPECT_EQ(checked.load(), (std::uint64_t{1} << 32) - (std::uint64_t{1} << 24))
      << "every pattern but the infinities and NaNs";
}

}  // namespace
