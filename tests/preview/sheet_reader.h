// Reads a picture of cdl2svg back the way a viewer would have to: the
// views with their frames and paths, the path data as points on the sheet,
// the caption and the legend. Written apart from the picture writer.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "png_read.h"

using sheet_xy = std::pair<double, double>;
using subpath = std::vector<sheet_xy>;

// Path data of the commands m, M, l, L with implicit pairs, in the units
// of the data: each subpath starts at its move.
bool parse_path_data(std::string_view d, std::vector<subpath>& out);

struct drawn_path {
  std::string cls, stroke;
  std::vector<subpath> subpaths;  // in pixels of the sheet
};

struct drawn_view {
  std::string id;
  double x = 0, y = 0, width = 0, height = 0;  // the frame
  std::vector<drawn_path> paths;
  // The paths' stroke width in pixels of the sheet, and its text as written.
  double stroke_pixels = 0;
  std::string stroke_text;
  // A view drawn as a raster: its image, where it stands on the sheet.
  std::optional<indexed_image> raster;
  double raster_x = 0, raster_y = 0, raster_width = 0, raster_height = 0;
  // Shows the tool path: paths, or inked pixels.
  bool shows_something() const { return segments() > 0 || (raster && raster->inked_count() > 0); }
  std::vector<std::string> axis_labels;
  // The ring round a drawing at one point.
  std::optional<sheet_xy> marker;
  std::string marker_stroke;
  double marker_radius = 0;
  bool has_origin = false;
  double origin_x = 0, origin_y = 0;
  std::size_t segments() const;  // of all its paths
  // Every point of its paths is inside the frame.
  bool holds_its_paths() const;
};

struct drawn_sheet {
  double width = 0, height = 0;
  std::vector<drawn_view> views;
  std::vector<std::string> caption;       // the caption's lines
  std::vector<std::string> legend;        // the legend's labels
  std::vector<std::string> legend_fills;  // the legend's colours
  std::size_t elements = 0;               // of the whole picture
  const drawn_view* view(std::string_view id) const;
};

testing::AssertionResult read_sheet(const std::string& svg, drawn_sheet& sheet);
