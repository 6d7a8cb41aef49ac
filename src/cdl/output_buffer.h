// A file written through a buffer, in order or, from several threads, at
// offsets: texts are gathered and written out in blocks, every write is
// checked, and room on the disk is set aside ahead of the writes. The
// drawing and cdl2svg's picture both reach their files this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

  // For texts written at offsets, from several threads at once: the
  // buffer is written out, and the offset of the next byte given, when the
  // file takes writes at any offset and they pay (a regular file on a
  // disk's file system). Empty when it takes them only in order (a pipe, a
  // terminal, a file through FUSE), on tmpfs, or when kept in memory.
  std::optional<std::uint64_t> next_place();
  // Writes text at byte `at` of such a file; false when the file refused
  // it (some file systems refuse a write past the file's end). Changes
  // nothing of the output_buffer, so several threads may call it at once.
  bool put_at(std::string_view text, std::uint64_t at) const { return os::write_all_at(out_, text.data(), text.size(), at); }
  // The texts put at offsets end at byte `end`, where what is put next
  // goes; `refused` tells that one of them was refused for good.
  void placed_up_to(std::uint64_t end, bool refused);
  // Bytes up to `end` of the file are about to be written: room on the
  // disk is set aside for them and for more behind them, where the file
  // system can, since writes into room set aside cost the system about a
  // third less. The room left over is given back by finish().
  void set_aside_up_to(std::uint64_t end);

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

  os::handle out_;  // not valid for a buffer kept in memory
  bool failed_ = false;
  std::uint64_t at_ = 0;          // where the buffer's first byte goes in the file
  bool takes_places_ = false;     // a regular file on a disk, not appending: writes may go to any offset
  bool sets_aside_ = false;       // the file may get room set aside: a regular file not in memory, until the system refuses
  std::uint64_t set_aside_ = 0;   // the room set aside reaches this byte
  // Bytes are given a value only as texts are written into them: a short
  // file touches only the pages it fills.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  char* end_;
};
