// A file written in order through a buffer: buffered, checked writes into
// room set aside.
#include "cdl/output_buffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

output_buffer::output_buffer(os::handle out)
    : out_(out), buffer_(new char[output_buffer_size]), capacity_(output_buffer_size), end_(buffer_.get()) {
  // Room is set aside only for a file written at its end: what is left of
  // it is given back by making the file end where the text does, which
  // must cut nothing that was there before.
  // Room set aside in memory (tmpfs) is memory filled ahead of the writes:
  // the drawing on all cores took 0.88 of its time without it there. Writes
  // at offsets go only to a disk's file system: through FUSE a write past
  // the end may not be kept, and in memory the writes in order were as
  // fast (pair ratio 1.01).
  if (const std::optional<std::uint64_t> at = os::write_position(out_)) {
    const os::file_system_kind kind = os::file_system_of(out_);
    at_ = set_aside_ = *at;
    takes_places_ = kind == os::file_system_kind::disk;
    sets_aside_ = os::size_of(out_) == at && kind != os::file_system_kind::memory;
  }
}

output_buffer::output_buffer() : output_buffer(os::handle{}) {}

void output_buffer::put(std::string_view text) {
  if (out_.valid() && text.size() >= capacity_ / 4) {
    flush();
    write_out(text.data(), text.data() + text.size());
    return;
  }
  char* p = reserve(text.size());
  std::memcpy(p, text.data(), text.size());
  commit(p + text.size());
}

std::optional<std::uint64_t> output_buffer::next_place() {
  if (!takes_places_) return std::nullopt;
  flush();  // the buffer's bytes come first
  if (failed_) return std::nullopt;
  return at_;
}

void output_buffer::placed_up_to(std::uint64_t end, bool refused) {
  failed_ = failed_ || refused || !os::set_write_position(out_, end);
  at_ = end;
}

void output_buffer::start_with(std::size_t capacity) {
  if (out_.valid() || end_ != buffer_.get()) return;
  buffer_.reset(new char[capacity]);
  capacity_ = capacity;
  end_ = buffer_.get();
}

// A file gets what is buffered written out (a record or an element of a
// picture is far shorter than the buffer); a buffer in memory is full.
void output_buffer::make_room(std::size_t n) {
  if (out_.valid()) {
    flush();
  } else {
    full(n);
  }
}

void output_buffer::full(std::size_t n) {
  const auto used = static_cast<std::size_t>(end_ - buffer_.get());
  if (capacity_ - used >= n) return;
  const std::size_t capacity = std::max(2 * capacity_, used + n);
  std::unique_ptr<char[]> grown(new char[capacity]);
  if (used != 0) std::memcpy(grown.get(), buffer_.get(), used);
  buffer_ = std::move(grown);
  capacity_ = capacity;
  end_ = buffer_.get() + used;
}

void output_buffer::flush() {
  write_out(buffer_.get(), end_);
  end_ = buffer_.get();
}

// After a failed write nothing more reaches the file; finish reports the
// failure, and the writer stops when it sees failed().
void output_buffer::write_out(const char* p, const char* end) {
  if (failed_ || p >= end) return;
  const auto n = static_cast<std::size_t>(end - p);
  set_aside_up_to(at_ + n);
  failed_ = !os::write_all(out_, p, n);
  at_ += n;
}

// As much room again as the file has so far, at most 128 MiB at a
// time, from the second buffer on: a file written in one buffer gets
// none, and the room left over at the end is less than the file. Fewer
// requests than with 64 MiB at a time made a drawing of 500 MB on all
// cores 7 per cent faster.
void output_buffer::set_aside_up_to(std::uint64_t end) {
  constexpr std::uint64_t most_ahead = std::uint64_t{128} << 20;
  if (!sets_aside_ || end <= set_aside_ || end <= output_buffer_size) return;
  const std::uint64_t to = end + std::min(end, most_ahead);
  const os::set_aside_outcome got = os::set_aside(out_, set_aside_, to - set_aside_);
  sets_aside_ = got == os::set_aside_outcome::set;
  // A refusal may have set some of the room aside all the same: finish()
  // gives it back too.
  if (got != os::set_aside_outcome::not_here) set_aside_ = to;
}

os::write_outcome output_buffer::finish() {
  if (!out_.valid()) return os::write_outcome::ok;
  flush();
  // The room set aside behind the text is given back.
  if (!failed_ && set_aside_ > at_) {
    failed_ = !os::end_file_at(out_, at_);
    set_aside_ = at_;
  }
  return failed_ ? os::write_outcome::failed : os::write_outcome::ok;
}
