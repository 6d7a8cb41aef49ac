// The conversion spread over threads must give the drawing of the per-line
// loop byte for byte, wherever the chunks happen to be cut.
#include "run/parallel_convert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "parallel_settings_table.h"
#include "test_support.h"

namespace {

// The drawing that convert_in_parallel writes for nc_bytes, read from a file.
std::string parallel_drawing_of(const std::string& nc_bytes, parallel_settings settings) {
  const drawing_in_memory d = drawing_converted_in_parallel(nc_bytes, settings);
  EXPECT_EQ(d.conversion, conversion_outcome::completed);
  EXPECT_EQ(d.finish, os::write_outcome::ok);
  return d.bytes;
}

// Bytes that stress the chunk cuts: short lines of axis words, CR inside
// lines and before line feeds, NULs, a Ctrl-Z now and then, long runs.
std::string random_nc(std::uint32_t seed) {
  std::mt19937 rng(seed);
  static const char* const pieces[] = {"X", "Y", "Z", "1", "25", ".", "-", "+", " ", "\n", "\r\n", "\r",
                                       "G01 ", "N10 ", "(Y AXIS)", "X1Y2Z3", "Z1Y2", "X.5\n"};
  std::string nc;
  const auto n = rng() % 4000;
  for (std::uint32_t k = 0; k < n; ++k) {
    const auto pick = rng() % 200;
    if (pick == 0) {
      nc += '\0';
    } else if (pick == 1 && rng() % 8 == 0) {
      nc += '\x1a';
    } else if (pick == 2) {
      nc.append(rng() % 300, '9');
    } else {
      nc += pieces[pick % std::size(pieces)];
    }
  }
  return nc;
}

TEST(ConvertInParallel, SameDrawingAsThePerLineLoop) {
  std::vector<std::pair<std::string, const char*>> inputs = {
      {"", "an empty file"},
      {"%\nG00 X0 Y0 Z5.\nG01 Z-1.\nX10. Y0.\n", "the worked example"},
      {"X1.\r\nY2.\r\nZ3.\r\n", "CR LF"},
      {"X1.\nY2.\nZ3.", "a last line without a line feed"},
      {"X1.\nY2.\x1aZ3.\nX4.\n", "a Ctrl-Z in the middle of a line"},
      {"X1.\n" + std::string(10000, 'Y') + "\nZ3.\n", "one line longer than any chunk"},
      {"X1\r2\nY3\n", "a CR inside a line joins its two sides"},
      {"N1\nX1.\n\n\nM08\nZ5.\n\n", "lines without axis words between moves"},
  };
  for (std::uint32_t seed = 1; seed <= 40; ++seed) inputs.emplace_back(random_nc(seed), "random bytes");
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    const auto& [nc, why] = inputs[k];
    SCOPED_TRACE(std::string(why) + " (input " + std::to_string(k) + ")");
    const std::string expected = drawing_of(nc);
    for (const auto& settings : settings_table) {
      SCOPED_TRACE("threads " + std::to_string(settings.workers) + ", chunks " +
                   std::to_string(settings.chunks) + ", chunk size " + std::to_string(settings.chunk_size));
      EXPECT_SAME_BYTES(parallel_drawing_of(nc, settings), expected);
    }
  }
}

// A chunk whose records outgrow its room writes them a room at a time,
// waiting for its place: short lines that each make a record a hundred
// times their size (a bare X after a line setting Y and Z far out), and
// a mixed program, in chunks whose records fill the least room many times
// over, on both ways of writing, with every chunk in flight waiting and
// with one chunk alone. Rings of 16 chunks at most: as many as the memory
// allows would be thousands of chunks this small.
TEST(ConvertInParallel, RecordsBeyondAChunksRoomGoOutARoomAtATime) {
  const std::string far = "340000000000000000000000000000000000000.";
  std::string bare_x = "Y-" + far + " Z-" + far + "\n";
  for (int k = 0; k < 12000; ++k) bare_x += "X\n";
  std::string mixed;
  for (std::uint32_t seed = 100; seed < 130; ++seed) mixed += random_nc(seed) + "\n";
  std::erase(mixed, '\x1a');  // the whole of it converted
  const parallel_settings settings[] = {
      {2, 4096, 16, 1024},   // in order: chunk 2 waits for chunk 1 to be written before each room
      {3, 1000, 1, 1024},    // one chunk in flight: it is always due
      {4, 4096, 6, 2000},    // in order, more chunks than threads waiting behind
      {6, 4096, 16, 1024},   // at places: a room goes out once the chunks before are converted
      {8, 9000, 16, 4096},   // at places, chunks that each fill their room a hundred times
      {8, 400, 4, 1},        // at places, rooms of the least size, few chunks in flight
      {8, 400, 16, 1},       // a room of the least size, and chunks of a few lines
  };
  for (const auto& [nc, why] : {std::pair{bare_x, "a record a hundred times its line"},
                                std::pair{mixed, "random bytes"}}) {
    SCOPED_TRACE(why);
    const std::string expected = drawing_of(nc);
    ASSERT_GT(expected.size(), 64 * std::size_t{4096});  // many rooms, whatever the chunks
    for (const auto& setting : settings) {
      SCOPED_TRACE("threads " + std::to_string(setting.workers) + ", chunk size " +
                   std::to_string(setting.chunk_size) + ", record room " + std::to_string(setting.record_room));
      EXPECT_SAME_BYTES(parallel_drawing_of(nc, setting), expected);
    }
  }
}

}  // namespace
