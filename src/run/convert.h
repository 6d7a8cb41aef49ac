// The per-line loop: the whole NC file into the drawing, one line at a time.
#pragma once

#include "cdl/drawing_file.h"
#include "nc/nc_reader.h"

enum class conversion_outcome { completed, read_failed };

// Writes the VIEW record, then for every complete NC line scans its axis
// words, writes its LINE record when one is due and carries the state over.
conversion_outcome convert(nc_reader& ff, drawing_file& gg);
