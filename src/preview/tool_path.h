// The tool path of each view as SVG path data, sized by the picture's
// pixels and not by the records: consecutive records of one style join into
// one path, with a move only where the path jumps; points are snapped to a
// grid finer than a pixel, and detail finer than the grid is merged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "preview/sheet.h"
#include "preview/wireframe.h"

// How records are coloured: by height (the default), in height_bands bands
// over the drawing's Z range, or by their own colour codes.
enum class colour_rule { by_height, by_colour_code };
inline constexpr int height_bands = 8;
// Deepest first: cuts at the bottom of the range are blue, moves at
// clearance height red.
inline constexpr std::array<const char*, height_bands> height_colours = {
    "#2c3e9e", "#2f7fd1", "#25b3c4", "#3fb86a", "#9bc33a", "#e0b12a", "#e8702a", "#c8102e"};
inline constexpr const char* colour_of_odd_lines = "#c8102e";   // code 10, red
inline constexpr const char* colour_of_even_lines = "#0057b8";  // code 5, blue

int style_count(colour_rule r);

// What the paths of all views together may cost: bytes of path data, and
// pixels of stroke length, which is what a viewer's time goes into. Past
// either the drawing is drawn again on a coarser grid.
struct path_budget {
  std::size_t bytes = 15'000'000;
  double ink = 20'000'000;
  std::size_t elements = 9'000;  // the rest of the picture is some hundred elements
};

// A point on a view's grid: whole cells from the frame's top left corner.
struct grid_point {
  std::int32_t x = 0, y = 0;
  bool operator==(const grid_point&) const = default;
};

// The path data of one view in one style, made point by point.
// A path element holds at most this many segments: a viewer strokes each
// element as one outline, at a cost that grows faster than the segments.
inline constexpr std::size_t segments_per_element = 250;

struct path_track {
  // The "d" attributes so far, one per path element; the current point of
  // the last is `written`, and it holds `segments` segments.
  std::vector<std::string> data;
  grid_point written;
  std::size_t segments = 0;
  // The run in progress: the last vertex kept, and the furthest point since
  // it that a straight line from it still passes within tolerance of.
  bool open = false;
  bool drawn = false;   // the run drew a segment: else it ends as a dot
  grid_point anchor, last;
  bool has_last = false;
  double ref_x = 0, ref_y = 0;  // unit direction from anchor to the first point after it
  double low = 0, high = 0;     // the directions still open, in radians from ref
  double last_distance = 0;
};

class tool_paths : public record_sink {
 public:
  // `cell` is the grid's cell size in pixels.
  tool_paths(const sheet_layout& layout, const drawing_extents& extents, colour_rule rule, double cell,
             path_budget budget = {});
  bool take(const line_segment& s) override;
  // Ends every run; the path data is then complete.
  void finish();
  // The budget ran out: the reading was stopped, and the picture needs a
  // coarser grid.
  bool over_budget() const { return over_budget_; }
  double cell() const { return cell_; }
  int styles() const { return styles_; }
  const path_track& track(std::size_t view, int style) const {
    return tracks_[view * static_cast<std::size_t>(styles_) + static_cast<std::size_t>(style)];
  }
  std::size_t bytes() const { return bytes_; }
  double ink() const { return ink_; }
  std::size_t elements() const { return elements_; }

 private:
  int style_of(const line_segment& s) const;
  grid_point on_grid(std::size_t view, float x, float y, float z) const;
  void start_run(path_track& t, grid_point p);
  void feed(path_track& t, grid_point p);
  void end_run(path_track& t);
  void keep_segment(path_track& t, grid_point from, grid_point to);
  static void put_pair(std::string& d, std::int64_t dx, std::int64_t dy);
  bool seen_before(std::size_t track_index, grid_point a, grid_point b);

  const sheet_layout& layout_;
  colour_rule rule_;
  double cell_;
  path_budget budget_;
  int styles_;
  float min_z_, z_range_;
  std::vector<path_track> tracks_;
  // Segments already drawn, so that a path drawn over itself, as a raster
  // or a repeated pass is, costs nothing more: a table of hashes, each slot
  // kept by the latest segment that fell into it.
  std::vector<std::uint64_t> drawn_;
  std::size_t bytes_ = 0;
  double ink_ = 0;
  std::size_t elements_ = 0;
  bool over_budget_ = false;
  // The end of the previous record and its style: a record that starts
  // there continues every view's run without being viewed again.
  bool has_previous_ = false;
  float px_ = 0, py_ = 0, pz_ = 0;
  int previous_style_ = -1;
};
