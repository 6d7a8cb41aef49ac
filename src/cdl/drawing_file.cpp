// The open drawing file: buffered, checked writes.
#include "cdl/drawing_file.h"

#include <algorithm>
#include <cstring>
#include <utility>

drawing_file::drawing_file(os::handle out)
    : out_(out), buffer_(new char[drawing_buffer_size]), capacity_(drawing_buffer_size), end_(buffer_.get()) {
  // Room is set aside only for a file written at its end: what is left of
  // it is given back by making the file end where the drawing does, which
  // must cut nothing that was there before.
  if (const std::optional<std::uint64_t> at = os::write_position(out_)) {
    at_ = set_aside_ = *at;
    sets_aside_ = os::size_of(out_) == at;
  }
}

drawing_file::drawing_file() : drawing_file(os::handle{}) {}

void drawing_file::put(std::string_view text) {
  if (out_.valid() && text.size() >= capacity_ / 4) {
    flush();  // a text this long goes to the file as it is, without a copy
    write_out(text.data(), text.data() + text.size());
    return;
  }
  char* p = reserve(text.size());
  std::memcpy(p, text.data(), text.size());
  commit(p + text.size());
}

// As much room again as the drawing has so far, at most 128 MiB at a
// time, from the second buffer on: a drawing written in one buffer gets
// none, and the room left over at the end is less than the drawing. Every
// request holds up the threads' writes while the system sets the room
// aside; fewer requests than with 64 MiB at a time made a drawing of 500 MB on
// all cores 7 per cent faster.
void drawing_file::set_aside_up_to(std::uint64_t end) {
  constexpr std::uint64_t most_ahead = std::uint64_t{128} << 20;
  if (!sets_aside_ || end <= set_aside_ || end <= drawing_buffer_size) return;
  const std::uint64_t to = end + std::min(end, most_ahead);
  const os::set_aside_outcome got = os::set_aside(out_, set_aside_, to - set_aside_);
  sets_aside_ = got == os::set_aside_outcome::set;
  // A refusal may have set some of the room aside all the same: finish()
  // gives it back too.
  if (got != os::set_aside_outcome::not_here) set_aside_ = to;
}

void drawing_file::start_with(std::size_t capacity) {
  if (out_.valid() || end_ != buffer_.get()) return;
  buffer_.reset(new char[capacity]);
  capacity_ = capacity;
  end_ = buffer_.get();
}

// A drawing file writes out what is buffered (a record is far shorter than
// the buffer); a drawing in memory hands it on where it can, and else, or
// when the buffer is still too short, grows, at least to twice its size.
void drawing_file::make_room(std::size_t n) {
  if (out_.valid()) {
    flush();
    return;
  }
  if (hand_on_ != nullptr && end_ != buffer_.get()) {
    failed_ = !hand_on_(hand_on_context_, text()) || failed_;
    clear();
    if (capacity_ >= n) return;
  }
  const auto used = static_cast<std::size_t>(end_ - buffer_.get());
  const std::size_t capacity = std::max(2 * capacity_, used + n);
  std::unique_ptr<char[]> grown(new char[capacity]);
  if (used != 0) std::memcpy(grown.get(), buffer_.get(), used);
  buffer_ = std::move(grown);
  capacity_ = capacity;
  end_ = buffer_.get() + used;
}

void drawing_file::flush() {
  write_out(buffer_.get(), end_);
  end_ = buffer_.get();
}

// After a failed write nothing more reaches the file; finish reports the
// failure, and the run stops converting when it sees failed().
void drawing_file::write_out(const char* p, const char* end) {
  if (failed_ || p >= end) return;
  const auto n = static_cast<std::size_t>(end - p);
  set_aside_up_to(at_ + n);
  failed_ = !os::write_all(out_, p, n);
  at_ += n;
}

os::write_outcome drawing_file::finish() {
  if (!out_.valid()) return os::write_outcome::ok;
  flush();
  // The room set aside behind the drawing is given back.
  if (!failed_ && set_aside_ > at_) {
    failed_ = !os::end_file_at(out_, at_);
    set_aside_ = at_;
  }
  return failed_ ? os::write_outcome::failed : os::write_outcome::ok;
}
