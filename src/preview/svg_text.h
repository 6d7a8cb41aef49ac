// The text of an SVG picture: numbers of pixels, attributes and labels,
// and any text made fit for XML, put into a buffered, checked writer.
#pragma once

#include <string>
#include <string_view>

#include "cdl/output_buffer.h"

// Text for an XML attribute or element: the five special characters as
// references, and every byte that is not valid UTF-8 or not allowed in XML
// (a control character, say, in a file name) as U+FFFD.
std::string xml_text(std::string_view raw);
// The characters of the same text, with the same U+FFFD, unescaped.
std::u32string xml_characters(std::string_view raw);

// The first `n` characters of UTF-8 text, and "..." after them when it is
// longer; a byte that is no UTF-8 counts as one character.
std::string shortened(std::string_view text, std::size_t n);

// A number of pixels with two decimals: a hundredth of a pixel is finer
// than any screen.
void put_number(output_buffer& out, double v);
// name="v", with a blank before it.
void put_attribute(output_buffer& out, std::string_view name, double v);
// A coordinate of the drawing, in the drawing's own text.
std::string coordinate_text(float v);
// The same where it is at most longest_caption_coordinate characters, else
// four significant digits and a power of ten ("-3.403e+38"): the caption
// and the legend fit the sheet at any coordinate.
inline constexpr std::size_t longest_caption_coordinate = 10;
std::string caption_coordinate_text(float v);
// A text element with its own fill and no stroke, as a label may stand in
// a group of lines.
void put_label(output_buffer& out, double x, double y, std::string_view cls, std::string_view anchor,
               std::string_view text);
