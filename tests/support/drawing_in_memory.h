// Drawings in memory for the unit tests and the fuzz targets: NC bytes
// converted through the libraries, exactly as a run writes a drawing file,
// into a file that lives in memory, and read back byte for byte. It needs
// no test framework: the caller checks the outcomes its own way.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>

#include "cdl/drawing_file.h"
#include "nc/nc_reader.h"
#include "run/convert.h"
#include "run/parallel_convert.h"

struct drawing_in_memory {
  conversion_outcome conversion = conversion_outcome::completed;
  finish_outcome finish = finish_outcome::ok;
  std::string bytes;  // everything that reached the file

  bool ok() const { return conversion == conversion_outcome::completed && finish == finish_outcome::ok; }
};

namespace drawing_in_memory_detail {

// A file in memory gives the drawing file a real descriptor, so that the
// buffered writes and the close are the ones a run makes. Without one the
// test cannot run at all.
inline int memory_file(const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) {
    std::perror("drawing_in_memory: memfd_create");
    std::abort();
  }
  return fd;
}

inline std::string file_bytes(int fd) {
  std::string out;
  char block[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, block, sizeof block, at);
    if (n <= 0) return out;
    out.append(block, static_cast<std::size_t>(n));
    at += n;
  }
}

}  // namespace drawing_in_memory_detail

// What write(gg) puts into a new drawing file, which is finished after it.
// write may give a conversion_outcome, which is kept.
template <typename write_fn>
drawing_in_memory drawing_written(write_fn&& write) {
  using namespace drawing_in_memory_detail;
  const int fd = memory_file("drawing");
  drawing_in_memory d;
  {
    drawing_file gg(os::handle{fd});
    if constexpr (std::is_same_v<decltype(write(gg)), conversion_outcome>) {
      d.conversion = write(gg);
    } else {
      write(gg);
    }
    d.finish = gg.finish();
  }
  d.bytes = file_bytes(fd);
  ::close(fd);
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
  const int nc = memory_file("nc");
  for (std::string_view rest = nc_bytes; !rest.empty();) {
    const ssize_t n = ::write(nc, rest.data(), rest.size());
    if (n <= 0) {
      std::perror("drawing_in_memory: write");
      std::abort();
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::lseek(nc, 0, SEEK_SET);
  drawing_in_memory d = drawing_written([&](drawing_file& gg) { return convert_in_parallel(os::handle{nc}, gg, settings); });
  ::close(nc);
  return d;
}
