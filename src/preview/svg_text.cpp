// Numbers, labels and escaped text of the picture.
#include "preview/svg_text.h"

#include <charconv>
#include <cstdint>

#include "cdl/coordinate.h"

namespace {

// One UTF-8 decoder, utf8_sequence, drives escaping, conversion to code points and shortening:
// their loops step past the sequence it finds, or past one byte where it finds none. It reads the
// first byte unchecked, so they call it only while text remains. Labels go to the output buffer
// piece by piece, put_label building on put_attribute, put_number and xml_text. Nothing is
// remembered between calls.
constexpr const char* label_ink = "#222222";

bool is_xml_char(std::uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// The length of the valid UTF-8 sequence at the front of t, 0 if none, and
// its code point.
std::size_t utf8_sequence(std::string_view t, std::uint32_t& c) {
  const auto b = static_cast<unsigned char>(t[0]);
  std::size_t n;
  if (b < 0x80) {
    c = b;
    return 1;
  }
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2, c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3, c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4, c = b & 0x07;
  } else {
    return 0;
  }
  if (t.size() < n) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(t[k]);
    if ((d & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    c = (c << 6) | (d & 0x3F);
  }
  // Indexed by n, the smallest code point that needs n bytes; E0 80 80 decodes to 0 and fails
  // against 0x800. On failure c may hold a partial value, so callers test the length first.
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::u32string xml_characters(std::string_view raw) {
  std::u32string out;
  while (!raw.empty()) {
    std::uint32_t c = 0;
    const std::size_t n = utf8_sequence(raw, c);
    out += n == 0 || !is_xml_char(c) ? U'\uFFFD' : static_cast<char32_t>(c);
    // A bad byte is skipped alone, so decoding can pick up again at the next one; a valid but
    // disallowed character is skipped whole and gives a single U+FFFD. xml_text must advance by
    // the same rule.
    raw.remove_prefix(n == 0 ? 1 : n);
  }
  return out;
}

std::string xml_text(std::string_view raw) {
  std::string t;
  while (!raw.empty()) {
    std::uint32_t c = 0;
    const std::size_t n = utf8_sequence(raw, c);
    if (n == 0 || !is_xml_char(c)) {
      t += "\xEF\xBF\xBD";
      raw.remove_prefix(n == 0 ? 1 : n);
      continue;
    }
    switch (c) {
      case '&': t += "&amp;"; break;
      case '<': t += "&lt;"; break;
      case '>': t += "&gt;"; break;
      case '"': t += "&quot;"; break;
      case '\'': t += "&apos;"; break;
      default: t.append(raw.substr(0, n));
    }
    raw.remove_prefix(n);
  }
  return t;
}

std::string shortened(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < n && at < text.size(); ++k) {
    std::uint32_t c = 0;
    const std::size_t length = utf8_sequence(text.substr(at), c);
    at += length == 0 ? 1 : length;
  }
  // Text of exactly n characters ends here uncut; a cut always falls between sequences, and the
  // dots come on top of n.
  if (at >= text.size()) return std::string(text);
  return std::string(text.substr(0, at)) + "...";
}

void put_number(output_buffer& out, double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  // A small negative such as -0.004 rounds to "-0.00".
  if (t == "-0.00") t = "0.00";
  out.put(t);
}

void put_attribute(output_buffer& out, std::string_view name, double v) {
  out.put(" ");
  out.put(name);
  out.put("=\"");
  put_number(out, v);
  out.put("\"");
}

std::string coordinate_text(float v) {
  char buf[coordinate_text_max];
  return std::string(buf, format_coordinate(v, buf));
}

std::string caption_coordinate_text(float v) {
  std::string text = coordinate_text(v);
  if (text.size() <= longest_caption_coordinate) return text;
  char buf[32];
  // At most ten characters for any finite float, as a sign, "3.403" and "e+38" make ten.
  const int n = std::snprintf(buf, sizeof buf, "%.3e", static_cast<double>(v));
  return std::string(buf, static_cast<std::size_t>(n));
}

void put_label(output_buffer& out, double x, double y, std::string_view cls, std::string_view anchor,
               std::string_view text) {
  out.put("<text class=\"");
  out.put(cls);
  out.put("\" fill=\"");
  out.put(label_ink);
  out.put("\" stroke=\"none\"");
  put_attribute(out, "x", x);
  put_attribute(out, "y", y);
  if (!anchor.empty()) {
    out.put(" text-anchor=\"");
    out.put(anchor);
    out.put("\"");
  }
  out.put(">");
  // Only the text is escaped; cls and anchor are written as given and must already suit an
  // attribute.
  out.put(xml_text(text));
  out.put("</text>\n");
}
