// The NC file as DOS text in blocks of whole lines.
//
// A block is read full before it is cut, so that a file gives the same
// blocks whatever sizes its reads come in; the Ctrl-Z is looked for once
// in every read, with memchr.
#include "nc/nc_source.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const char* last_byte(const char* begin, const char* end, char ch) {
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(ch);
  while (end - begin >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    const auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
    if (hits != 0) return end - 16 + (31 - std::countl_zero(hits));
    end -= 16;
  }
#endif
  while (end != begin)
    if (*--end == ch) return end;
  return nullptr;
}

std::size_t without_crs(const char* from, std::size_t n, char* to) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const char ch = from[k];
    to[i] = ch;
    i += ch != '\r';  // a CR is overwritten by the next byte
  }
  return i;
}

// One read of at most n bytes, cut at the first Ctrl-Z; 0 once the input
// has ended.
std::size_t nc_source::read(char* into, std::size_t n) {
  std::size_t got = 0;
  if (!file_.valid()) {
    got = std::min(n, memory_.size());
    std::memcpy(into, memory_.data(), got);
    memory_.remove_prefix(got);
  } else {
    const os::read_result r = os::read_some(file_, into, n);
    failed_ = r.failed;
    got = r.size;
  }
  if (got == 0) {
    ended_ = true;
    return 0;
  }
  if (const void* eof = std::memchr(into, dos_eof, got)) {
    got = static_cast<std::size_t>(static_cast<const char*>(eof) - into);
    ended_ = true;
  }
  return got;
}

nc_block nc_source::fill(char* buffer, std::size_t capacity, bool parts) {
  std::size_t n = std::min(held_.size(), capacity);
  if (n != 0) std::memcpy(buffer, held_.data(), n);  // an empty vector's data() may be null
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(n));
  if (held_.empty()) {
    while (n < capacity && !ended_) n += read(buffer + n, capacity - n);
  }
  const char* lf = last_byte(buffer, buffer + n, '\n');
  if (lf == nullptr) {
    if (ended_ && held_.empty()) return {block_kind::ended, 0};  // a last line without a line feed
    if (parts) return {block_kind::part_of_line, n};
    put_back(buffer, n);
    return {block_kind::longer_than_block, 0};
  }
  const auto cut = static_cast<std::size_t>(lf - buffer) + 1;
  put_back(buffer + cut, n - cut);
  return {block_kind::lines, cut};
}

void nc_source::put_back(const char* bytes, std::size_t n) { held_.insert(held_.begin(), bytes, bytes + n); }
