// NC program reader: DOS text in, one complete line at a time out.
//
// The source hands on blocks of whole lines, cut at the first Ctrl-Z, so
// every line but one longer than a block is read where it lies: a line
// without a CR, or with one right before its line feed (which the line
// feed overwrites), is handed on as it is; in a line with a CR inside, the
// CRs are taken out in place. A line longer than a block is handed on in
// parts, a block each, its rest with the lines of the block after them.
#include "nc/nc_reader.h"

#include <algorithm>
#include <cstring>

#include "nc/byte_search.h"

namespace {

constexpr std::size_t block_size = std::size_t{1} << 18;

}  // namespace

nc_reader::nc_reader(os::handle file) : own_(std::in_place, file), source_(&*own_), block_(block_size + nc_text_slack) {
  pos_ = lim_ = block_.data();
}

nc_reader::nc_reader(std::string_view bytes)
    : own_(std::in_place, bytes),
      source_(&*own_),
      block_(std::clamp(bytes.size(), std::size_t{1}, block_size) + nc_text_slack) {
  pos_ = lim_ = block_.data();
}

nc_reader::nc_reader(dos_text_source& source)
    : source_(&source), block_(std::max(block_size, source.held()) + nc_text_slack) {
  pos_ = lim_ = block_.data();
}

nc_reader::nc_reader(char* text, std::size_t size) : pos_(text), lim_(text + size) {}

nc_reader::~nc_reader() {
  if (source_ != nullptr && !own_) source_->put_back(pos_, static_cast<std::size_t>(lim_ - pos_));
}

// The line at begin holds a CR at cr that its line feed does not follow:
// the rest of the line is moved up over every CR. Out of line, so that
// read_nc_line stays small.
[[gnu::noinline]] read_outcome nc_reader::line_with_crs(char* begin, char* cr) {
  char* const lf = cr + (first_byte(cr, lim_, '\n') - cr);
  pos_ = lf + 1;
  line_ = {begin, static_cast<std::size_t>(cr - begin) + without_crs(cr, static_cast<std::size_t>(pos_ - cr), cr)};
  return read_outcome::line;
}

// The block is used up: the next one from the source, and its first line.
read_outcome nc_reader::next_block() {
  if (source_ == nullptr || ended_) return read_outcome::end_of_input;
  const dos_text_block got = source_->fill(block_.data(), block_.size() - nc_text_slack);
  if (got.kind == block_kind::lines) {
    pos_ = block_.data();
    lim_ = pos_ + got.size;
    return read_nc_line(*this);
  }
  if (got.kind == block_kind::part_of_line) {
    // The whole block is a part of one line, handed on with its CRs taken out.
    char* const part = block_.data();
    std::size_t size = got.size;
    if (const char* cr = first_byte(part, part + size, '\r'); cr != part + size) {
      const auto at = static_cast<std::size_t>(cr - part);
      size = at + without_crs(part + at, size - at, part + at);
    }
    pos_ = lim_ = part + got.size;
    line_ = {part, size};
    return read_outcome::part_of_line;
  }
  ended_ = true;
  return source_->failed() ? read_outcome::read_error : read_outcome::end_of_input;
}

read_outcome read_nc_line(nc_reader& ff) {
  // Every line of the block ends at a line feed before lim_: no CR or LF
  // left means the block is used up.
  char* const begin = ff.pos_;
  char* const eol = begin + (first_cr_or_lf(begin, ff.lim_) - begin);
  if (eol == ff.lim_) return ff.next_block();
  if (*eol == '\n') {
    ff.pos_ = eol + 1;
    ff.line_ = {begin, ff.pos_};
    return read_outcome::line;
  }
  if (eol[1] == '\n') {
    *eol = '\n';  // the CR of CR LF becomes the line's line feed
    ff.pos_ = eol + 2;
    ff.line_ = {begin, eol + 1};
    return read_outcome::line;
  }
  return ff.line_with_crs(begin, eol);
}
