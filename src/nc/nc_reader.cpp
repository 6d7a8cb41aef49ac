// NC program reader: DOS text in, one complete line at a time out.
//
// A line that lies whole in the read block and holds no CR, or only one
// right before its line feed, is handed on where it lies: the CR is
// overwritten by the line feed. Any other line (one with a CR inside, or
// one that runs over the end of the block) is copied into the line buffer
// with its CRs left out. A Ctrl-Z is looked for once per block, with
// memchr, and cuts the block there.
#include "nc/nc_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t block_size = std::size_t{1} << 18;
constexpr std::size_t wide_load = nc_text_slack;  // bytes read at once when looking for a line end
constexpr std::size_t first_line_capacity = 256;

// The first CR or LF in [p, lim), or lim. Reads up to wide_load - 1 bytes
// past lim, which the block has room for.
const char* find_cr_or_lf(const char* p, const char* lim) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; p < lim; p += wide_load) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf))));
    if (hits != 0) {
      const char* q = p + std::countr_zero(hits);
      return q < lim ? q : lim;
    }
  }
  return lim;
#else
  while (p < lim && *p != '\r' && *p != '\n') ++p;
  return p;
#endif
}

}  // namespace

nc_reader::nc_reader(os::handle file)
    : file_(file), block_(block_size + wide_load), b_(first_line_capacity) {
  pos_ = lim_ = block_.data();
}

nc_reader::nc_reader(std::string_view bytes)
    : memory_(bytes), block_(std::min(bytes.size(), block_size) + wide_load), b_(first_line_capacity) {
  pos_ = lim_ = block_.data();
}

nc_reader::nc_reader(char* text, std::size_t size)
    : pos_(text), lim_(text + size), last_block_(true), b_(first_line_capacity) {
  if (void* eof = std::memchr(text, dos_eof, size)) lim_ = static_cast<char*>(eof);
}

// Takes the next block of the file. False when none is left: the end of the
// file, a Ctrl-Z before, or a read error (which also sets failed_).
bool nc_reader::refill() {
  if (last_block_) return false;
  std::size_t n = 0;
  if (!file_.valid()) {
    n = std::min(memory_.size(), block_.size() - wide_load);
    std::memcpy(block_.data(), memory_.data(), n);
    memory_.remove_prefix(n);
  } else {
    const os::read_result got = os::read_some(file_, block_.data(), block_size);
    failed_ = got.failed;
    n = got.size;
  }
  if (n == 0) return false;
  pos_ = block_.data();
  lim_ = pos_ + n;
  if (void* eof = std::memchr(pos_, dos_eof, n)) {
    lim_ = static_cast<char*>(eof);
    last_block_ = true;
  }
  return true;
}

// The slow way: the line is gathered in the line buffer, block after block,
// CRs left out, until its line feed.
read_outcome read_copied_line(nc_reader& ff) {
  std::size_t i = 0;
  for (;;) {
    if (ff.pos_ == ff.lim_ && !ff.refill()) {
      ff.ended_ = true;
      return ff.failed_ ? read_outcome::read_error : read_outcome::end_of_input;
    }
    auto avail = static_cast<std::size_t>(ff.lim_ - ff.pos_);
    const void* lf = std::memchr(ff.pos_, '\n', avail);
    std::size_t take = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - ff.pos_) + 1 : avail;
    if (ff.b_.size() < i + take + wide_load) ff.b_.resize(2 * (i + take) + wide_load);

    char* out = ff.b_.data();
    for (std::size_t k = 0; k < take; ++k) {
      char ch = ff.pos_[k];
      out[i] = ch;
      i += ch != '\r';  // a CR is overwritten by the next character
    }
    ff.pos_ += take;
    if (lf) {
      ff.line_ = {out, i};
      return read_outcome::line;
    }
  }
}

read_outcome read_nc_line(nc_reader& ff) {
  if (ff.ended_) return read_outcome::end_of_input;
  char* const begin = ff.pos_;
  const char* end = find_cr_or_lf(begin, ff.lim_);
  if (end < ff.lim_) {
    char* const eol = begin + (end - begin);
    if (*eol == '\n') {
      ff.pos_ = eol + 1;
      ff.line_ = {begin, ff.pos_};
      return read_outcome::line;
    }
    if (eol + 1 < ff.lim_ && eol[1] == '\n') {
      *eol = '\n';  // the CR of CR LF becomes the line's line feed
      ff.pos_ = eol + 2;
      ff.line_ = {begin, eol + 1};
      return read_outcome::line;
    }
  }
  return read_copied_line(ff);
}
