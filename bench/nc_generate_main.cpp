// nc_generate SIZE_MB SEED FILE [KIND]: writes a generated NC program of
// about SIZE_MB megabytes (10^6 bytes) to FILE and prints its line count.
// KIND is mixed (the default) or dense.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "generate_nc.h"

int main(int argc, char** argv) {
  const char* const kind_name = argc == 5 ? argv[4] : "mixed";
  const bool dense = std::strcmp(kind_name, "dense") == 0;
  if ((argc != 4 && argc != 5) || (!dense && std::strcmp(kind_name, "mixed") != 0)) {
    std::fprintf(stderr, "usage: nc_generate SIZE_MB SEED FILE [mixed|dense]\n");
    return 2;
  }
  const double megabytes = std::strtod(argv[1], nullptr);
  const auto total = static_cast<std::size_t>(megabytes * 1e6);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr) {
    std::perror(argv[3]);
    return 1;
  }
  nc_generator g{{std::strtoull(argv[2], nullptr, 10)}, 0, dense ? nc_kind::dense : nc_kind::mixed};
  std::string chunk;
  std::size_t written = 0, lines = 0;
  constexpr std::size_t chunk_size = 1 << 20;
  while (written < total) {
    chunk.clear();
    generate_nc_lines(g, chunk, total - written < chunk_size ? total - written : chunk_size);
    for (char ch : chunk) lines += ch == '\n';
    if (std::fwrite(chunk.data(), 1, chunk.size(), out) != chunk.size()) break;
    written += chunk.size();
  }
  if (std::fclose(out) != 0 || written < total) {
    std::perror(argv[3]);
    return 1;
  }
  std::printf("%zu\n", lines);
  return 0;
}
