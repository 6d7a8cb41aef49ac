// The SVG picture: the sheet of four views with their tool paths, axes and
// origin, the caption and the legend, and the checked writing of its text.
#pragma once

#include <string>
#include <string_view>

#include "os/file.h"
#include "preview/sheet.h"
#include "preview/tool_path.h"

// Where the picture's text goes: a file, written in blocks with every write
// checked, or (no valid handle) a string that keeps all of it.
struct picture_output {
  os::handle file;
  std::string text;
  os::write_outcome outcome = os::write_outcome::ok;
  int error = 0;  // the system's error number of the failed write
};
void put_text(picture_output& out, std::string_view t);
// Writes out what is still held; for a file, the text is then empty.
os::write_outcome flush_output(picture_output& out);

// Text for an XML attribute or element: the five special characters as
// references, and every byte that is not valid UTF-8 or not allowed in XML
// (a control character, say, in a file name) as U+FFFD.
std::string xml_text(std::string_view raw);

struct sheet_content {
  std::string_view drawing_name;  // its file name, for the caption
  const drawing_extents& extents;
  const sheet_layout& layout;
  const tool_paths& paths;
  colour_rule rule;
};
void write_svg(const sheet_content& c, picture_output& out);
