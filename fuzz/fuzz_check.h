// What a fuzz target does when a property breaks: it says which and stops
// at once, so that libFuzzer keeps the input as a finding and the replay
// of the corpus fails.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

[[noreturn]] inline void fuzz_failure(const char* property, int line, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz property broken (line %d): %s\n", line, property);
  if (!detail.empty()) std::fprintf(stderr, "  %.*s\n", static_cast<int>(detail.size()), detail.data());
  std::abort();
}

#define FUZZ_CHECK(property) \
  do {                       \
    if (!(property)) fuzz_failure(#property, __LINE__); \
  } while (false)

#define FUZZ_CHECK_WITH(property, detail) \
  do {                                    \
    if (!(property)) fuzz_failure(#property, __LINE__, detail); \
  } while (false)
