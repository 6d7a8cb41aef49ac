// The drawing's records on their way out, `gg`: written in order into the
// drawing file through its buffer, or kept in memory, where a chunk of
// the conversion on threads gathers its records and hands them on when
// its room is full.
#pragma once

#include <cstddef>
#include <string_view>

#include "cdl/output_buffer.h"

// The buffer a drawing starts with: the file is written in blocks of this
// size, and a drawing kept in memory grows from it.
inline constexpr std::size_t drawing_buffer_size = output_buffer_size;

class drawing_file : public output_buffer {
 public:
  // Writes to an open file, which its owner closes.
  explicit drawing_file(os::handle out) : output_buffer(out) {}
  // Records kept in memory: the buffer grows instead of being written out.
  drawing_file() = default;

  // A drawing kept in memory, still empty, starts with room for `capacity`
  // bytes instead of drawing_buffer_size; it grows from there as ever,
  // unless it hands its records on (below).
  using output_buffer::start_with;

  // A drawing kept in memory whose buffer is full hands what it holds to
  // hand_on(context, text) and starts again from empty, instead of
  // growing: its memory stays what start_with gave it. hand_on returns
  // false when the text could not be taken, which fails the drawing.
  using hand_on_fn = bool (*)(void* context, std::string_view text);
  void hand_on_when_full(hand_on_fn hand_on, void* context) {
    hand_on_ = hand_on;
    hand_on_context_ = context;
  }

 private:
  void full(std::size_t n) override;

  hand_on_fn hand_on_ = nullptr;
  void* hand_on_context_ = nullptr;
};
