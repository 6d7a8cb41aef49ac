// A picture drawn from records held in memory, through the same steps as
// the program: the extents, the layout, the paths on one grid, the text.
#pragma once

#include <memory>
#include <string>

#include "cdl/drawing_file.h"
#include "preview/sheet.h"
#include "preview/svg_picture.h"
#include "preview/tool_path.h"

struct in_memory_picture {
  drawing_extents extents;
  sheet_layout layout;
  std::unique_ptr<tool_paths> paths;
  std::string svg;
};

inline in_memory_picture draw_in_memory(const wireframe& w, colour_rule rule = colour_rule::by_height,
                                        int level = 0, path_budget budget = {}) {
  in_memory_picture p;
  for (const line_segment& s : w.segments) p.extents.take(s);
  p.layout = lay_out_sheet(p.extents);
  p.paths = std::make_unique<tool_paths>(p.layout, p.extents, rule, level, budget);
  for (const line_segment& s : w.segments) p.paths->take(s);
  p.paths->finish();
  if (p.paths->turned_raster()) {
    p.paths->blank_turned_rasters();
    for (const line_segment& s : w.segments) p.paths->ink_again(s);
  }
  drawing_file out;
  write_svg({"drawing.cdl", p.extents, p.layout, *p.paths, rule}, out);
  p.svg = std::string(out.text());
  return p;
}
