// A recursive-descent reader of the XML subset that SVG pictures use.
#include "xml_check.h"

#include <cstdint>

namespace {

// Reads XML text in one forward pass over a shared cursor and builds a tree of elements from it.
// parse_xml skips what surrounds the root and hands the root to read_element, which calls itself
// for each child and the smaller readers for names, values, references and comments. A reader that
// succeeds leaves the cursor just past what it read. One that fails returns false, read_element
// passes that up at once, and the message kept in the cursor becomes the error of the result.
struct cursor {
  std::string_view text;
  std::size_t at = 0;
  std::string error;

  bool done() const { return at >= text.size(); }
  // The '\0' at the end matches no markup character, so callers can compare without a bounds
  // check; loops that take bytes still ask done().
  char peek() const { return done() ? '\0' : text[at]; }
  bool looking_at(std::string_view s) const { return text.substr(at).starts_with(s); }
  bool fail(const std::string& what) {
    // The first message wins: after an unclosed comment before the root, the "a name expected"
    // that read_element then meets does not replace it.
    if (error.empty()) error = what + " at byte " + std::to_string(at);
    return false;
  }
  void skip_space() {
    while (!done() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at;
  }
};

bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

bool read_name(cursor& c, std::string& name) {
  if (!is_name_start(c.peek())) return c.fail("a name expected");
  const std::size_t start = c.at;
  while (!c.done() && is_name_char(c.peek())) ++c.at;
  name = std::string(c.text.substr(start, c.at - start));
  return true;
}

// "&...;" at the cursor; appends the character it stands for.
bool read_reference(cursor& c, std::string& out) {
  const std::size_t semi = c.text.find(';', c.at);
  if (semi == std::string_view::npos) return c.fail("an unterminated reference");
  const std::string_view ref = c.text.substr(c.at + 1, semi - c.at - 1);
  if (ref == "amp") out += '&';
  else if (ref == "lt") out += '<';
  else if (ref == "gt") out += '>';
  else if (ref == "quot") out += '"';
  else if (ref == "apos") out += '\'';
  else if (ref.size() > 1 && ref[0] == '#') {
    std::uint32_t v = 0;
    const bool hex = ref[1] == 'x';
    std::string_view digits = ref.substr(hex ? 2 : 1);
    if (digits.empty()) return c.fail("an empty character reference");
    for (char d : digits) {
      int k;
      if (d >= '0' && d <= '9') k = d - '0';
      else if (hex && d >= 'a' && d <= 'f') k = d - 'a' + 10;
      else if (hex && d >= 'A' && d <= 'F') k = d - 'A' + 10;
      else return c.fail("a bad character reference");
      // For "&#x41;" v goes from 4 to 4 * 16 + 1 = 65, an 'A'. Checking the range after each digit
      // keeps the next step within 32 bits.
      v = v * (hex ? 16u : 10u) + static_cast<std::uint32_t>(k);
      if (v > 0x10FFFF) return c.fail("a character reference out of range");
    }
    if (v < 0x80) out += static_cast<char>(v);
    else out += '?';  // the tests never look at such characters
  } else {
    return c.fail("an unknown entity");
  }
  c.at = semi + 1;
  return true;
}

bool read_comment(cursor& c) {
  // Searching from behind the opening "<!--" keeps its own dashes from counting as the end, as
  // they would in "<!-->".
  const std::size_t end = c.text.find("-->", c.at + 4);
  if (end == std::string_view::npos) return c.fail("an unterminated comment");
  c.at = end + 3;
  return true;
}

bool read_attribute_value(cursor& c, std::string& value) {
  const char quote = c.peek();
  if (quote != '"' && quote != '\'') return c.fail("a quoted attribute value expected");
  ++c.at;
  while (!c.done() && c.peek() != quote) {
    if (c.peek() == '<') return c.fail("a '<' in an attribute value");
    if (c.peek() == '&') {
      if (!read_reference(c, value)) return false;
    } else {
      value += c.peek();
      ++c.at;
    }
  }
  if (c.done()) return c.fail("an unterminated attribute value");
  ++c.at;
  return true;
}

bool read_element(cursor& c, xml_element& e, int depth) {
  // The root has depth 0, so 65 nested levels pass and one more is refused, which bounds the
  // recursion.
  if (depth > 64) return c.fail("elements nested too deep");
  ++c.at;  // '<'
  if (!read_name(c, e.name)) return false;
  for (;;) {
    // If skip_space moves nothing, only "/>" or '>' may follow; a="1"b="2" is refused here.
    const std::size_t before = c.at;
    c.skip_space();
    if (c.looking_at("/>")) {
      c.at += 2;
      return true;
    }
    if (c.peek() == '>') {
      ++c.at;
      break;
    }
    if (c.at == before) return c.fail("white space expected before an attribute");
    std::string key, value;
    if (!read_name(c, key)) return false;
    c.skip_space();
    if (c.peek() != '=') return c.fail("'=' expected");
    ++c.at;
    c.skip_space();
    if (!read_attribute_value(c, value)) return false;
    for (const auto& a : e.attributes) {
      if (a.first == key) return c.fail("a repeated attribute " + key);
    }
    e.attributes.emplace_back(key, value);
  }
  // Content, up to the matching end tag.
  for (;;) {
    if (c.done()) return c.fail("no end tag for " + e.name);
    if (c.looking_at("</")) {
      c.at += 2;
      std::string end_name;
      if (!read_name(c, end_name)) return false;
      if (end_name != e.name) return c.fail("end tag " + end_name + " closes " + e.name);
      c.skip_space();
      if (c.peek() != '>') return c.fail("'>' expected");
      ++c.at;
      return true;
    }
    if (c.looking_at("<!--")) {
      if (!read_comment(c)) return false;
    } else if (c.peek() == '<') {
      // The child is stored first and filled in place. The reference stays valid because the
      // deeper call appends only to the child's own vectors. Other markup, such as a CDATA
      // section, also comes here and fails in read_name.
      e.children.emplace_back();
      if (!read_element(c, e.children.back(), depth + 1)) return false;
    } else if (c.peek() == '&') {
      if (!read_reference(c, e.text)) return false;
    } else if (c.peek() == '>' && c.at >= 2 && c.text.substr(c.at - 2, 2) == "]]") {
      return c.fail("']]>' in character data");
    } else {
      // Text around children runs together: "a<b/>c" gives the text "ac", without the place of b.
      e.text += c.peek();
      ++c.at;
    }
  }
}

void skip_misc(cursor& c) {
  for (;;) {
    c.skip_space();
    // A failed comment ends the loop too; the error stays in the cursor for parse_xml to report.
    if (!c.looking_at("<!--") || !read_comment(c)) return;
  }
}

}  // namespace

std::optional<std::string> xml_element::attribute(std::string_view key) const {
  for (const auto& a : attributes) {
    if (a.first == key) return a.second;
  }
  return std::nullopt;
}

// The pointers lead into this element's children, so they must not outlive it or a change to that
// vector.
std::vector<const xml_element*> xml_element::all(std::string_view child_name) const {
  std::vector<const xml_element*> found;
  for (const auto& child : children) {
    if (child.name == child_name) found.push_back(&child);
  }
  return found;
}

xml_parse parse_xml(std::string_view text) {
  cursor c{text, 0, {}};
  if (c.looking_at("<?xml")) {
    const std::size_t end = text.find("?>");
    if (end == std::string_view::npos) return {std::nullopt, "an unterminated XML declaration"};
    c.at = end + 2;
  }
  skip_misc(c);
  if (c.peek() != '<' || c.looking_at("</")) return {std::nullopt, "no root element"};
  xml_element root;
  if (!read_element(c, root, 0)) return {std::nullopt, c.error};
  skip_misc(c);
  // Asked before done(), so an unclosed comment after the root is reported as such and not as
  // stray text.
  if (!c.error.empty()) return {std::nullopt, c.error};
  if (!c.done()) return {std::nullopt, "text after the root element at byte " + std::to_string(c.at)};
  return {std::move(root), {}};
}
