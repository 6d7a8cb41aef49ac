// The conversion spread over several processor cores, with the same bytes
// as the per-line loop.
#pragma once

#include <cstddef>

#include "cdl/drawing_file.h"
#include "os/file.h"
#include "run/convert.h"

struct parallel_settings {
  std::size_t workers;     // threads that convert chunks; with 0 this thread converts alone
  std::size_t chunk_size;  // NC bytes read for one chunk, which ends at its last line feed
};

// A worker for every core this process may run on (at most 8), or none on
// a single core. Chunks are small enough that memory stays the same for
// any file.
parallel_settings default_parallel_settings();

// Converts the open NC file into gg, VIEW record included.
//
// This thread reads the NC file in chunks of whole lines and works out,
// from the last lines of each chunk alone, the point and the line count it
// hands on to the next; with that state a worker converts the chunk by the
// per-line loop into memory, and a writer thread writes the chunks'
// records out in order. From a line longer than a chunk on, this thread
// converts the rest alone.
conversion_outcome convert_in_parallel(os::handle nc_file, drawing_file& gg, parallel_settings settings);
