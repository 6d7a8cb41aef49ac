// Drawings in memory for the unit tests and the fuzz targets: NC bytes
// converted through the libraries, exactly as a run writes a drawing file,
// into a scratch file that no name leads to, and read back byte for byte.
// It needs no test framework: the caller checks the outcomes its own way.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

#include "cdl/drawing_file.h"
#include "nc/nc_reader.h"
#include "os/file.h"
#include "run/convert.h"
#include "run/parallel_convert.h"

struct drawing_in_memory {
  conversion_outcome conversion = conversion_outcome::completed;
  os::write_outcome finish = os::write_outcome::ok;
  std::string bytes;  // everything that reached the file

  bool ok() const { return conversion == conversion_outcome::completed && finish == os::write_outcome::ok; }
};

namespace drawing_in_memory_detail {

// Without its files in memory the test cannot run at all.
[[noreturn]] inline void give_up(const char* what) {
  std::perror(what);
  std::abort();
}

// A scratch file gives the drawing file a real file to write to, so that
// the buffered writes are the ones a run makes.
inline os::file memory_file() {
  os::file f = os::open_scratch_file();
  if (!f.is_open()) give_up("drawing_in_memory: scratch file");
  return f;
}

inline std::string file_bytes(os::handle h) {
  if (!os::rewind(h)) give_up("drawing_in_memory: rewind");
  std::string out;
  char block[65536];
  for (;;) {
    const os::read_result r = os::read_some(h, block, sizeof block);
    if (r.failed) give_up("drawing_in_memory: read");
    if (r.size == 0) return out;
    out.append(block, r.size);
  }
}

}  // namespace drawing_in_memory_detail

// What write(gg) puts into a new drawing file, finished after it.
// write may give a conversion_outcome, which is kept.
template <typename write_fn>
drawing_in_memory drawing_written(write_fn&& write) {
  using namespace drawing_in_memory_detail;
  const os::file out = memory_file();
  drawing_in_memory d;
  {
    drawing_file gg(out.get());
    if constexpr (std::is_same_v<decltype(write(gg)), conversion_outcome>) {
      d.conversion = write(gg);
    } else {
      write(gg);
    }
    d.finish = gg.finish();
  }
  d.bytes = file_bytes(out.get());
  return d;
}

// The drawing that the per-line conversion writes for what ff reads.
inline drawing_in_memory drawing_converted(nc_reader& ff) {
  return drawing_written([&](drawing_file& gg) { return convert(ff, gg); });
}

inline drawing_in_memory drawing_converted(std::string_view nc_bytes) {
  nc_reader ff(nc_bytes);
  return drawing_converted(ff);
}

// The drawing that the conversion on threads writes for nc_bytes, read from
// an NC file in memory.
inline drawing_in_memory drawing_converted_in_parallel(std::string_view nc_bytes, parallel_settings settings) {
  using namespace drawing_in_memory_detail;
  const os::file nc = memory_file();
  if (!os::write_all(nc.get(), nc_bytes.data(), nc_bytes.size()) || !os::rewind(nc.get()))
    give_up("drawing_in_memory: NC file");
  return drawing_written([&](drawing_file& gg) { return convert_in_parallel(nc.get(), gg, settings); });
}
