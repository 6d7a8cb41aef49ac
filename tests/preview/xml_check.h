// A small XML reader for the tests, written apart from the picture writer:
// it accepts only well-formed XML and gives back the element tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct xml_element {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // values with entities replaced
  std::vector<xml_element> children;
  std::string text;  // the element's own character data, references replaced

  // The attribute's value; nullopt when the element has none of that name.
  std::optional<std::string> attribute(std::string_view key) const;
  // The children of that name, in document order.
  std::vector<const xml_element*> all(std::string_view child_name) const;
};

struct xml_parse {
  std::optional<xml_element> root;  // nullopt when the text is not well-formed
  std::string error;                // then: what is wrong, and where
};

// An optional XML declaration, comments and white space around exactly one
// root element; elements, attributes, character data, comments and the
// predefined and numeric character references inside it.
xml_parse parse_xml(std::string_view text);
