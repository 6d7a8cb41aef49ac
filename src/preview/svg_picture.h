// The SVG picture: the sheet of four views with their tool paths, axes and
// origin, the caption and the legend.
#pragma once

#include <string_view>

#include "cdl/output_buffer.h"
#include "preview/sheet.h"
#include "preview/tool_path.h"

struct sheet_content {
  std::string_view drawing_name;  // its file name, for the caption
  const drawing_extents& extents;
  const sheet_layout& layout;
  const tool_paths& paths;
  colour_rule rule;
};
void write_svg(const sheet_content& c, output_buffer& out);

// A file name in the caption is cut to this many characters, so that it
// stays clear of the legend.
inline constexpr std::size_t longest_caption_name = 90;
