// Fuzz target: the whole conversion, NC bytes in, drawing bytes out. Any
// byte sequence is a possible NC file; every drawing must have the form of
// a CDL drawing, hold one record for every complete line after the first
// that holds an axis letter, in the colour of that line's number, and agree
// byte for byte with the slow reference conversion, also when the bytes
// come from a descriptor in pieces or are converted in chunks on threads.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "nc/nc_reader.h"
#include "reference/conversion.h"
#include "support/drawing_in_memory.h"

namespace {

constexpr std::string_view view_record = "VIEW 1,1,0,0,0,1,0,0,0,1\r\n";

// The drawing that the program's conversion writes for what ff reads.
std::string converted(nc_reader& ff) {
  const drawing_in_memory d = drawing_converted(ff);
  FUZZ_CHECK(d.ok());
  return d.bytes;
}

std::string converted(std::string_view nc) {
  nc_reader ff(nc);
  return converted(ff);
}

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
  std::string out;
  {
    nc_reader ff(os::handle{ends[0]});
    out = converted(ff);
  }
  ::close(ends[0]);
  return out;
}

// The same bytes converted in chunks on worker threads, the chunks cut
// small so that every input is cut in many places.
std::string converted_in_parallel(std::string_view nc, std::size_t chunk_size) {
  const drawing_in_memory d = drawing_converted_in_parallel(nc, {2, chunk_size});
  FUZZ_CHECK(d.ok());
  return d.bytes;
}

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Takes one coordinate text from the front of rest: an optional "-", the
// integer digits without a leading zero (a single "0" allowed), ".", and
// exactly three decimals.
bool take_coordinate(std::string_view& rest) {
  std::size_t p = 0;
  if (p < rest.size() && rest[p] == '-') ++p;
  const std::size_t first = p;
  while (p < rest.size() && is_digit(rest[p])) ++p;
  if (p == first || (rest[first] == '0' && p - first > 1)) return false;
  if (p + 4 > rest.size() || rest[p] != '.') return false;
  for (std::size_t k = 1; k <= 3; ++k)
    if (!is_digit(rest[p + k])) return false;
  rest.remove_prefix(p + 4);
  return true;
}

// Takes one LINE record from the front of rest and gives its colour code,
// or 0 when the record is not of exactly the form of the format.
int take_line_record(std::string_view& rest) {
  constexpr std::string_view keyword = "LINE  ";
  if (rest.substr(0, keyword.size()) != keyword) return 0;
  rest.remove_prefix(keyword.size());
  for (int field = 0; field < 6; ++field) {
    if (!take_coordinate(rest) || rest.empty() || rest[0] != ',') return 0;
    rest.remove_prefix(1);
  }
  for (auto [tail, colour] : {std::pair{std::string_view("10,1,1\r\n"), 10}, {std::string_view("5,1,1\r\n"), 5}}) {
    if (rest.substr(0, tail.size()) == tail) {
      rest.remove_prefix(tail.size());
      return colour;
    }
  }
  return 0;
}

// The colour code of the record each drawing line must give, in order:
// 10 for an odd line number, 5 for an even one.
std::vector<int> colours_due(std::string_view nc) {
  std::vector<int> colours;
  const std::vector<std::string> lines = reference::complete_lines(reference::dos_text(nc));
  for (std::size_t k = 1; k < lines.size(); ++k)
    if (reference::holds_axis_letter(lines[k])) colours.push_back(k % 2 == 0 ? 10 : 5);
  return colours;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view nc(reinterpret_cast<const char*>(data), size);
  const std::string drawing = converted(nc);

  // Step 1: the VIEW record, once, first.
  std::string_view rest = drawing;
  FUZZ_CHECK(rest.substr(0, view_record.size()) == view_record);
  rest.remove_prefix(view_record.size());

  // Step 2: nothing else but LINE records of exactly the format's form.
  std::vector<int> colours;
  while (!rest.empty()) {
    const int colour = take_line_record(rest);
    FUZZ_CHECK_WITH(colour != 0, rest.substr(0, 120));
    colours.push_back(colour);
  }

  // Step 3: one record per complete line after the first that holds an
  // axis letter, its colour from that line's number.
  const std::vector<int> due = colours_due(nc);
  FUZZ_CHECK(colours.size() == due.size());
  FUZZ_CHECK(colours == due);

  // Step 4: the same drawing when the bytes come in pieces.
  if (nc.size() <= most_bytes_in_pieces) FUZZ_CHECK(converted_in_pieces(nc) == drawing);

  // Step 5: the same drawing when chunks of it are converted in parallel.
  FUZZ_CHECK(converted_in_parallel(nc, 1 + nc.size() % 61) == drawing);

  // Step 6: every coordinate as the reference conversion has it.
  const std::string expected = reference::drawing(nc);
  if (drawing != expected) {
    std::size_t at = 0;
    while (at < drawing.size() && at < expected.size() && drawing[at] == expected[at]) ++at;
    const std::size_t from = at < 60 ? 0 : at - 60;
    fuzz_failure("drawing == reference::drawing(nc)", __LINE__,
                 "program:   " + drawing.substr(from, 160) + "\n  reference: " + expected.substr(from, 160));
  }
  return 0;
}
