// Reading a drawing file record by record, strictly in the form nc2cdl
// writes it, so that a cut-off or edited file is caught at its first fault.
#include "preview/drawing_reader.h"

#include <array>
#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>

#include "cdl/record_form.h"

namespace {

constexpr int fields_per_line = line_record_fields;
constexpr std::size_t read_block = 1 << 16;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
  const std::size_t decimals = t.size() - k;
  if (decimals != 3) return false;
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

record_check check_line_record(std::string_view text, std::uint64_t line, record_sink& sink) {
  std::array<std::string_view, fields_per_line> fields;
  const int count = split_fields(text.substr(line_keyword.size()), fields);
  if (count < fields_per_line) return fault_at(record_fault::missing_fields, line, count);
  if (count > fields_per_line) return fault_at(record_fault::extra_fields, line);

  std::array<float, 6> xyz{};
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
  if (fields[7] != "1") return fault_at(record_fault::not_one, line, 8);
  if (fields[8] != "1") return fault_at(record_fault::not_one, line, 9);

  if (!sink.take({xyz[0], xyz[1], xyz[2], xyz[3], xyz[4], xyz[5], colour})) {
    return fault_at(record_fault::sink_stopped, line);
  }
  return {};
}

// A whole line is at hand: its CR LF or LF is taken off and it is checked.
bool take_line(drawing_parser& p, std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  p.check = check_record(text, p.line, p.out);
  if (p.check.fault == record_fault::sink_stopped) {
    p.check = {};
    p.stopped = true;
    ++p.records;
    return false;
  }
  if (p.check.fault != record_fault::none) return false;
  if (p.line > 1) ++p.records;
  ++p.line;
  return true;
}

}  // namespace

record_check check_record(std::string_view text, std::uint64_t line, record_sink& sink) {
  if (line == 1) {
    return text == view_record ? record_check{} : fault_at(record_fault::not_view_record, line);
  }
  if (text.starts_with("VIEW")) return fault_at(record_fault::second_view_record, line);
  if (!text.starts_with(line_keyword)) return fault_at(record_fault::unknown_record, line);
  return check_line_record(text, line, sink);
}

bool feed_drawing_bytes(drawing_parser& p, std::string_view bytes) {
  if (p.check.fault != record_fault::none || p.ended || p.stopped) return false;
  // The bytes from a Ctrl-Z on are not the drawing's.
  const std::size_t eof = bytes.find(dos_end_of_file);
  if (eof != std::string_view::npos) {
    bytes = bytes.substr(0, eof);
    p.ended = true;
  }
  if (!bytes.empty()) p.seen_any_byte = true;
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lf);
    // The line is held only up to the longest record, so a file without
    // line ends cannot make the reader grow.
    if (p.pending.size() + piece.size() > longest_record + 1) {
      p.check = fault_at(record_fault::line_too_long, p.line);
      return false;
    }
    if (lf == std::string_view::npos) {
      p.pending += piece;
      return !p.ended;
    }
    bool ok;
    if (p.pending.empty()) {
      ok = take_line(p, piece);  // the usual case: the whole line is in this block
    } else {
      p.pending += piece;
      ok = take_line(p, p.pending);
      p.pending.clear();
    }
    if (!ok || p.stopped) return false;
    bytes.remove_prefix(lf + 1);
  }
  return !p.ended;
}

record_check finish_drawing(drawing_parser& p) {
  if (p.check.fault != record_fault::none || p.stopped) return p.check;
  if (!p.seen_any_byte) return fault_at(record_fault::empty_drawing, 1);
  if (!p.pending.empty()) return fault_at(record_fault::no_line_end, p.line);
  return {};
}

record_check read_drawing_text(std::string_view bytes, record_sink& sink) {
  drawing_parser p(sink);
  feed_drawing_bytes(p, bytes);
  return finish_drawing(p);
}

drawing_read read_drawing(byte_source& source, record_sink& sink) {
  drawing_parser p(sink);
  std::vector<char> block(read_block);
  for (;;) {
    const os::read_result r = source.read(block.data(), block.size());
    if (r.failed) return {reading_outcome::read_failed, {}, source.error(), p.records};
    if (r.size == 0) break;
    if (!feed_drawing_bytes(p, std::string_view(block.data(), r.size))) break;
  }
  const record_check c = finish_drawing(p);
  if (c.fault != record_fault::none) return {reading_outcome::malformed, c, 0, p.records};
  return {reading_outcome::read, {}, 0, p.records};
}
