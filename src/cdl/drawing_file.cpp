// The drawing's records kept in memory, handed on when their room is full.
#include "cdl/drawing_file.h"

// What the records hold is handed on where it can be; else, or when the
// room is still too short for the next record, the buffer grows.
void drawing_file::full(std::size_t n) {
  if (hand_on_ != nullptr && !text().empty()) {
    if (!hand_on_(hand_on_context_, text())) fail();
    clear();
    if (capacity() >= n) return;
  }
  output_buffer::full(n);
}
