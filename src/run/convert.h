// The per-line loop: the whole NC file into the drawing, one line at a time.
#pragma once

#include "cdl/drawing_file.h"
#include "conversion_state.h"
#include "nc/nc_reader.h"
#include "nc/dos_text_source.h"

enum class conversion_outcome {
  completed,
  read_failed,
  write_failed,  // the drawing refused a write: the conversion stopped there
};

// Writes the VIEW record, then converts every line of ff.
conversion_outcome convert(nc_reader& ff, drawing_file& gg);

// For every complete NC line of ff: scans its axis words, writes its LINE
// record when one is due and carries the state over. s is the state before
// the first of these lines; it ends as the state after the last (with the
// point moved by the words of a long line that the input ends in, which
// gives no record).
conversion_outcome convert_lines(nc_reader& ff, conversion_state& s, drawing_file& gg);

// Converts the one line, longer than a chunk, that `source` holds after
// fill_lines reported longer_than_block: part by part, as convert_lines
// would, from s on; the source then stands at the next line, so chunks can
// go on from there. A read error ends the input, which source.failed()
// tells.
void convert_long_line(dos_text_source& source, conversion_state& s, drawing_file& gg);
