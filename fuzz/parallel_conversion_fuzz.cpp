// Fuzz target: the conversion of NC bytes that come from a file gives the
// drawing of the conversion from memory byte for byte, however they come:
// in pieces from a descriptor, or read in chunks that threads convert.
// Any byte sequence is a possible NC file.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "nc/nc_reader.h"
#include "support/drawing_in_memory.h"

namespace {

// The same bytes from a descriptor that hands them over in pieces, one
// piece a read, as a pipe or a slow device may: a line feed, a CR, a
// Ctrl-Z or a long line at the end of a piece must make no difference.
// The pieces (at most 64, none empty, their lengths drawn from the bytes
// themselves) all wait in the socket before the reading starts, which
// holds them when the bytes are not many more than a fuzz input.
constexpr std::size_t most_bytes_in_pieces = 32 * 1024;

std::string converted_in_pieces(std::string_view nc) {
  int ends[2];
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0);
  std::uint32_t h = 2166136261u;
  for (char ch : nc) h = (h ^ static_cast<unsigned char>(ch)) * 16777619u;
  std::string_view rest = nc;
  for (int piece = 1; !rest.empty(); ++piece) {
    h = h * 1103515245u + 12345u;
    const std::size_t n = piece == 64 ? rest.size() : 1 + (h >> 16) % 97;
    const std::string_view part = rest.substr(0, n);
    FUZZ_CHECK(::send(ends[1], part.data(), part.size(), 0) == static_cast<ssize_t>(part.size()));
    rest.remove_prefix(part.size());
  }
  ::close(ends[1]);
  drawing_in_memory d;
  {
    nc_reader ff(os::handle{ends[0]});
    d = drawing_converted(ff);
  }
  ::close(ends[0]);
  FUZZ_CHECK(d.ok());
  return d.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view nc(reinterpret_cast<const char*>(data), size);
  const drawing_in_memory from_memory = drawing_converted(nc);
  FUZZ_CHECK(from_memory.ok());

  // The bytes in pieces: every read ends somewhere else.
  if (nc.size() <= most_bytes_in_pieces) FUZZ_CHECK(converted_in_pieces(nc) == from_memory.bytes);

  // Chunks cut small, at a size taken from the bytes, so that every input
  // is cut in many places; two or three threads to take them, and a ring
  // of one to four chunks, so that threads wait on each other often (and
  // the chunks' buffers, which take most of the time here, are few). Most
  // inputs give the chunks' records the least room, which a few lines
  // outgrow: they go out a room at a time while their chunk converts.
  const parallel_settings settings{2 + size % 2, 1 + size % 61, 1 + size % 4, size % 5 == 0 ? 0 : std::size_t{1}};
  const drawing_in_memory in_chunks = drawing_converted_in_parallel(nc, settings);
  FUZZ_CHECK(in_chunks.ok());
  FUZZ_CHECK(in_chunks.bytes == from_memory.bytes);
  return 0;
}
