// A file written in order through a buffer: texts are gathered and
// written out in blocks, every write is checked, and room on the disk is
// set aside ahead of the writes. The drawing and cdl2svg's picture both
// reach their files this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "os/file.h"

// The buffer's size: the file is written in blocks of this size, and a
// buffer kept in memory grows from it.
inline constexpr std::size_t output_buffer_size = std::size_t{1} << 18;

class output_buffer {
 public:
  // Writes to an open file, which its owner closes.
  explicit output_buffer(os::handle out);
  // Kept in memory: the buffer grows instead of being written out.
  output_buffer();
  output_buffer(const output_buffer&) = delete;
  output_buffer& operator=(const output_buffer&) = delete;
  virtual ~output_buffer() = default;

  // Room for at least n more bytes; hand the end of what was written to commit.
  char* reserve(std::size_t n) {
    if (static_cast<std::size_t>(room_end() - end_) < n) make_room(n);
    return end_;
  }
  void commit(char* end) { end_ = end; }
  // The end of the room reserve() handed out: what may be written up to
  // before the next reserve().
  char* room_end() { return buffer_.get() + capacity_; }
  // A text of a quarter of the buffer or more goes to the file as it is,
  // without a copy.
  void put(std::string_view text);

  // What a buffer kept in memory holds, and emptying it for reuse.
  std::string_view text() const { return {buffer_.get(), static_cast<std::size_t>(end_ - buffer_.get())}; }
  void clear() { end_ = buffer_.get(); }

  // Writes out what is buffered, and gives back the room set aside behind
  // it. failed when any write failed: the file on disk is then not what
  // was put.
  os::write_outcome finish();
  // A write has failed: nothing more reaches the file, and the writer may
  // as well stop.
  bool failed() const { return failed_; }

 protected:
  bool writes_to_file() const { return out_.valid(); }
  // A buffer in memory takes new memory of `capacity` bytes, while it is
  // empty.
  void start_with(std::size_t capacity);
  // A buffer in memory is full: it grows, at least to twice its size, to
  // room for n more bytes. A drawing in memory may hand its bytes on first.
  virtual void full(std::size_t n);
  std::size_t capacity() const { return capacity_; }
  void fail() { failed_ = true; }

 private:
  void make_room(std::size_t n);
  void flush();
  void write_out(const char* p, const char* end);
  void set_aside_up_to(std::uint64_t end);

  os::handle out_;  // not valid for a buffer kept in memory
  bool failed_ = false;
  std::uint64_t at_ = 0;          // where the buffer's first byte goes in the file
  bool sets_aside_ = false;       // the file may get room set aside: a regular file, until the system refuses
  std::uint64_t set_aside_ = 0;   // the room set aside reaches this byte
  // Bytes are given a value only as texts are written into them: a short
  // file touches only the pages it fills.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  char* end_;
};
