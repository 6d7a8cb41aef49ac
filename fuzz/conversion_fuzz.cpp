// Fuzz target: the whole conversion, NC bytes in, drawing bytes out. Any
// byte sequence is a possible NC file; every drawing must have the form of
// a CDL drawing, hold one record for every complete line after the first
// that holds an axis letter, in the colour of that line's number, be read
// by cdl2svg without a fault, and agree byte for byte with the slow
// reference conversion. The same bytes read from a descriptor, in pieces
// or in chunks on threads, are the other target's
// (parallel_conversion_fuzz.cpp): the threads, the files and the read
// blocks these take for every input would cost nearly all the time of
// this one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "nc/nc_reader.h"
#include "preview/drawing_chunks.h"
#include "reference/conversion.h"
#include "run/convert.h"

namespace {

constexpr std::string_view expected_view_record = "VIEW 1,1,0,0,0,1,0,0,0,1\r\n";

// The drawing that the program's conversion writes for nc, into a drawing
// kept in memory, which takes the records as a drawing file's buffer does,
// and which is reused from one input to the next: a new buffer and file
// for every input would take most of this target's time. The other target
// converts into drawing files.
std::string converted(std::string_view nc) {
  static drawing_file gg;
  gg.clear();
  nc_reader ff(nc);
  FUZZ_CHECK(convert(ff, gg) == conversion_outcome::completed);
  return std::string(gg.text());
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
  FUZZ_CHECK(rest.substr(0, expected_view_record.size()) == expected_view_record);
  rest.remove_prefix(expected_view_record.size());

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

  // Step 4: cdl2svg reads the drawing without a fault, every record of it.
  wireframe w;
  FUZZ_CHECK(read_drawing_text(drawing, w).fault == record_fault::none);
  FUZZ_CHECK(w.segments.size() == colours.size());

  // Step 5: every coordinate as the reference conversion has it.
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
