// The record form of a drawing, read in two ways: the fast path for the
// writer's own form, and the check that tells what is wrong with any other.
#include "preview/record_reading.h"

#include <array>
#include <charconv>
#include <cstring>
#include <system_error>

#include "cdl/record_form.h"

namespace {

constexpr int fields_per_line = line_record_fields;
constexpr std::size_t coordinates = 6;
// A coordinate of this many digits or fewer is an integer count of
// thousandths below 2^53: the double quotient by 1000 is correctly rounded,
// and rounding it to a float gives the float nearest to the text (a double
// lies on a midpoint of two floats only where the text does too).
constexpr int fast_digits = 15;
constexpr double thousand = 1000.0;
// The fast path compares the colour codes byte by byte.
static_assert(colour_odd_line_text.size() == 2 && colour_even_line_text.size() == 1);

bool is_digit(char c) { return c >= '0' && c <= '9'; }
unsigned digit_of(char c) { return static_cast<unsigned>(c) - '0'; }

// One coordinate text and the separator after it: "-" or nothing, the
// integer digits without leading zeros, ".", exactly three decimals.
bool read_coordinate(const char*& p, const char* end, char separator, float& v) {
  const bool negative = p < end && *p == '-';
  p += negative;
  const char* const first = p;
  std::uint64_t n = 0;
  while (p < end && is_digit(*p)) n = n * 10 + digit_of(*p++);
  const auto integer_digits = p - first;
  if (integer_digits == 0 || (integer_digits > 1 && *first == '0')) return false;
  if (integer_digits + 3 > fast_digits || end - p < 5 || p[0] != '.') return false;
  if (!is_digit(p[1]) || !is_digit(p[2]) || !is_digit(p[3]) || p[4] != separator) return false;
  n = n * 1000 + digit_of(p[1]) * 100 + digit_of(p[2]) * 10 + digit_of(p[3]);
  p += 5;
  const auto f = static_cast<float>(static_cast<double>(n) / thousand);
  v = negative ? -f : f;
  return true;
}

// "-" or nothing, the integer digits without leading zeros, ".", exactly
// three decimals.
bool is_coordinate_text(std::string_view t) {
  std::size_t k = (!t.empty() && t[0] == '-') ? 1 : 0;
  const std::size_t first_digit = k;
  while (k < t.size() && is_digit(t[k])) ++k;
  const std::size_t integer_digits = k - first_digit;
  if (integer_digits == 0 || (integer_digits > 1 && t[first_digit] == '0')) return false;
  if (k == t.size() || t[k] != '.') return false;
  ++k;
  if (t.size() - k != 3) return false;
  for (; k < t.size(); ++k) {
    if (!is_digit(t[k])) return false;
  }
  return true;
}

// Splits the record's fields at their commas; counts beyond nine stop at ten.
int split_fields(std::string_view text, std::array<std::string_view, fields_per_line>& fields) {
  int count = 0;
  for (;;) {
    const std::size_t comma = text.find(field_separator);
    if (count == fields_per_line) return count + 1;
    fields[static_cast<std::size_t>(count)] = text.substr(0, comma);
    ++count;
    if (comma == std::string_view::npos) return count;
    text.remove_prefix(comma + 1);
  }
}

record_check fault_at(record_fault f, std::uint64_t line, int field = 0) { return {f, line, field}; }

record_check check_line_record(std::string_view text, std::uint64_t line, line_segment& s) {
  std::array<std::string_view, fields_per_line> fields;
  const int count = split_fields(text.substr(line_keyword.size()), fields);
  if (count < fields_per_line) return fault_at(record_fault::missing_fields, line, count);
  if (count > fields_per_line) return fault_at(record_fault::extra_fields, line);

  std::array<float, coordinates> xyz{};
  for (std::size_t k = 0; k < xyz.size(); ++k) {
    const int field = static_cast<int>(k) + 1;
    const std::string_view t = fields[k];
    if (!is_coordinate_text(t)) return fault_at(record_fault::not_a_coordinate, line, field);
    // Correctly rounded, as the coordinate was a float before it was written.
    const auto r = std::from_chars(t.data(), t.data() + t.size(), xyz[k]);
    if (r.ec != std::errc()) return fault_at(record_fault::coordinate_out_of_range, line, field);
  }

  colour_code colour;
  if (fields[6] == colour_odd_line_text) {
    colour = colour_code::odd_line;
  } else if (fields[6] == colour_even_line_text) {
    colour = colour_code::even_line;
  } else {
    return fault_at(record_fault::not_a_colour_code, line, 7);
  }
  if (fields[7] != line_record_trailer.substr(0, 1)) return fault_at(record_fault::not_one, line, 8);
  if (fields[8] != line_record_trailer.substr(2)) return fault_at(record_fault::not_one, line, 9);
  s = {xyz[0], xyz[1], xyz[2], xyz[3], xyz[4], xyz[5], colour};
  return {};
}

}  // namespace

const char* read_line_record(const char* p, const char* end, line_segment& s) {
  if (static_cast<std::size_t>(end - p) < line_keyword.size() ||
      std::memcmp(p, line_keyword.data(), line_keyword.size()) != 0) {
    return nullptr;
  }
  p += line_keyword.size();
  float xyz[coordinates];
  for (float& v : xyz) {
    if (!read_coordinate(p, end, field_separator, v)) return nullptr;
  }
  // The colour code and its comma, the trailer, the line end.
  colour_code colour;
  if (end - p >= 3 && p[0] == colour_odd_line_text[0] && p[1] == colour_odd_line_text[1] &&
      p[2] == field_separator) {
    colour = colour_code::odd_line;
    p += 3;
  } else if (end - p >= 2 && p[0] == colour_even_line_text[0] && p[1] == field_separator) {
    colour = colour_code::even_line;
    p += 2;
  } else {
    return nullptr;
  }
  constexpr std::size_t trailer = line_record_trailer.size();
  if (static_cast<std::size_t>(end - p) < trailer + 1 ||
      std::memcmp(p, line_record_trailer.data(), trailer) != 0) {
    return nullptr;
  }
  p += trailer;
  if (*p == '\r') ++p;
  if (p == end || *p != '\n') return nullptr;
  s = {xyz[0], xyz[1], xyz[2], xyz[3], xyz[4], xyz[5], colour};
  return p + 1;
}

record_check check_record(std::string_view text, std::uint64_t line, line_segment& s) {
  if (line == 1) {
    return text == view_record ? record_check{} : fault_at(record_fault::not_view_record, line);
  }
  if (text.starts_with(view_record.substr(0, 4))) return fault_at(record_fault::second_view_record, line);
  if (!text.starts_with(line_keyword)) return fault_at(record_fault::unknown_record, line);
  return check_line_record(text, line, s);
}

std::string fault_text(const record_check& c) {
  const std::string field = std::to_string(c.field);
  switch (c.fault) {
    case record_fault::none:
      break;
    case record_fault::empty_drawing:
      return "the drawing is empty, without its VIEW record";
    case record_fault::not_view_record:
      return "not the VIEW record \"" + std::string(view_record) + "\"";
    case record_fault::second_view_record:
      return "a second VIEW record";
    case record_fault::unknown_record:
      return "not a LINE record";
    case record_fault::missing_fields:
      return "a LINE record of " + field + " fields, not " + std::to_string(line_record_fields);
    case record_fault::extra_fields:
      return "a LINE record of more than " + std::to_string(line_record_fields) + " fields";
    case record_fault::not_a_coordinate:
      return "field " + field + " is not a coordinate";
    case record_fault::coordinate_out_of_range:
      return "field " + field + " is too large for a coordinate";
    case record_fault::not_a_colour_code:
      return "field 7 is not a colour code, " + std::string(colour_odd_line_text) + " or " +
             std::string(colour_even_line_text);
    case record_fault::not_one:
      return "field " + field + " is not 1";
    case record_fault::line_too_long:
      return "a line longer than any record";
    case record_fault::no_line_end:
      return "the last line is cut off before its line end";
  }
  return "a malformed record";
}
