// The open drawing file `gg`: records are gathered in a large buffer and
// written out in blocks; every write is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "os/file.h"

// The buffer a drawing starts with: the file is written in blocks of this
// size, and a drawing kept in memory grows from it.
inline constexpr std::size_t drawing_buffer_size = std::size_t{1} << 18;

class drawing_file {
 public:
  // Writes to an open file, which its owner closes.
  explicit drawing_file(os::handle out);
  // Records kept in memory: the buffer grows instead of being written out.
  drawing_file();
  drawing_file(const drawing_file&) = delete;
  drawing_file& operator=(const drawing_file&) = delete;

  // Room for at least n more bytes; hand the end of what was written to commit.
  char* reserve(std::size_t n) {
    if (static_cast<std::size_t>(room_end() - end_) < n) make_room(n);
    return end_;
  }
  void commit(char* end) { end_ = end; }
  // The end of the room reserve() handed out: what may be written up to
  // before the next reserve().
  char* room_end() { return buffer_.get() + capacity_; }
  void put(std::string_view text);

  // Bytes up to `end` of the file are about to be written: room on the
  // disk is set aside for them and for more behind them, where the file
  // system can, since writes into room set aside cost the system about a
  // third less. The room left over is given back by finish().
  void set_aside_up_to(std::uint64_t end);

  // A drawing kept in memory, still empty, starts with room for `capacity`
  // bytes instead of drawing_buffer_size; it grows from there as ever,
  // unless it hands its records on (below).
  void start_with(std::size_t capacity);

  // A drawing kept in memory whose buffer is full hands what it holds to
  // hand_on(context, text) and starts again from empty, instead of
  // growing: its memory stays what start_with gave it. hand_on returns
  // false when the text could not be taken, which fails the drawing.
  using hand_on_fn = bool (*)(void* context, std::string_view text);
  void hand_on_when_full(hand_on_fn hand_on, void* context) {
    hand_on_ = hand_on;
    hand_on_context_ = context;
  }

  // What a drawing kept in memory holds, and emptying it for reuse.
  std::string_view text() const { return {buffer_.get(), static_cast<std::size_t>(end_ - buffer_.get())}; }
  void clear() { end_ = buffer_.get(); }

  // Writes out what is buffered. failed when any write failed: the file on
  // disk is then not the drawing.
  os::write_outcome finish();
  // A write has failed: nothing more reaches the file, and the run may as
  // well stop converting.
  bool failed() const { return failed_; }

 private:
  void make_room(std::size_t n);
  void flush();
  void write_out(const char* p, const char* end);

  os::handle out_;  // not valid for a drawing kept in memory
  bool failed_ = false;
  std::uint64_t at_ = 0;          // where the buffer's first byte goes in the file
  bool sets_aside_ = false;       // the file may get room set aside: a regular file, until the system refuses
  std::uint64_t set_aside_ = 0;   // the room set aside reaches this byte
  // Bytes are given a value only as records are written into them: a
  // short drawing touches only the pages it fills.
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_;
  char* end_;
  hand_on_fn hand_on_ = nullptr;  // for a drawing in memory that hands its records on
  void* hand_on_context_ = nullptr;
};
