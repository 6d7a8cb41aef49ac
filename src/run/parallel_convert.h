// The conversion spread over several processor cores, with the same bytes
// as the per-line loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cdl/drawing_file.h"
#include "os/file.h"
#include "run/convert.h"

struct parallel_settings {
  std::size_t workers;     // threads that convert chunks, this one included; with 0 the per-line loop
  std::size_t chunk_size;  // NC bytes read for one chunk, which ends at its last line feed
  std::size_t chunks = 0;  // chunks in flight at most; 0 for as many as the memory allows
  std::size_t record_room = 0;  // bytes of records a chunk holds at most (at least 1 KiB); 0 for the default
  std::uint64_t least_file = 0;  // an NC file of known size shorter than this goes to the per-line loop
};

// A thread for every core this process may run on (at most 8), or the
// per-line loop on a single core. Chunks and their records are small
// enough that memory stays the same for any file and any drawing.
parallel_settings default_parallel_settings();

// Converts the open NC file into gg, VIEW record included. A file of
// known size gets no more threads than it has chunks, and one shorter
// than settings.least_file the per-line loop.
//
// The NC file is read in chunks of whole lines, one thread at a time; the
// thread that reads a chunk works out, from its last lines alone, the
// point and the line count it hands on to the next, converts the chunk
// from the state before it by the per-line loop into memory, and writes
// its records at their place in the drawing once the chunks before it are
// converted (into a pipe or a terminal, with few threads, or where the
// file system may not keep a write past the file's end, once they are
// written). Records that outgrow a chunk's room are written the same way
// as soon as they can be, a room at a time, while the chunk is converted.
// A line longer than a chunk is converted by the thread that reads it,
// part by part, as a chunk of its own.
conversion_outcome convert_in_parallel(os::handle nc_file, drawing_file& gg, parallel_settings settings);
