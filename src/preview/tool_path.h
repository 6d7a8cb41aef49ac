// The tool path of each view as segments on a grid of the picture's
// pixels, sized by the picture and not by the records: points are snapped
// to a grid finer than a pixel, straight runs are merged into one segment,
// detail finer than the grid is merged, and a segment drawn before costs
// nothing. The grid is chosen before the drawing is read; each chunk of
// the drawing is drawn on its own thread, and the chunks are joined in file
// order into the picture, which is drawn again from its own segments on a
// coarser grid whenever it outgrows its budget, as is a chunk drawn on a
// finer one. Which grid a chunk is drawn on follows from the joins before
// it alone, so the picture is the same on any number of cores. A view that
// its vectors cannot show within the budget on the coarsest vector grid is
// drawn as a raster of its pixels instead: every record inked where it
// passes, by every chunk's thread into the one raster of the view.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "preview/depth_bands.h"
#include "preview/drawing_chunks.h"
#include "preview/picture_budget.h"
#include "preview/sheet.h"
#include "preview/view_raster.h"
#include "preview/wireframe.h"

// How records are coloured: by height (the default), over the working
// range of depths with the clearance moves apart (depth_bands.h), or by
// their own colour codes.
enum class colour_rule { by_height, by_colour_code };
inline constexpr const char* colour_of_odd_lines = "#c8102e";   // code 10, red
inline constexpr const char* colour_of_even_lines = "#0057b8";  // code 5, blue

// The styles a drawing is drawn in, and each one's colour.
int style_count(colour_rule r, const depth_bands& bands);
std::string style_colour(colour_rule r, const depth_bands& bands, int style);

// A point on a view's grid: whole cells from the frame's top left corner.
struct grid_point {
  std::int32_t x = 0, y = 0;
  bool operator==(const grid_point&) const = default;
};

// A segment kept for the picture. Frames are at most a few thousand cells
// wide on the finest grid.
struct grid_segment {
  std::int16_t x1, y1, x2, y2;
  grid_point from() const { return {x1, y1}; }
  grid_point to() const { return {x2, y2}; }
};

// Segments already drawn, so that a path drawn over itself, as a raster or
// a repeated pass is, costs nothing more: a table of hashes, each slot
// kept by the latest segment that fell into it, small enough for the cache.
class retrace_table {
 public:
  explicit retrace_table(int slots_log2);
  // Either direction is the same segment on the picture.
  bool seen_before(std::size_t track, grid_point a, grid_point b);
  void clear();
  // Gives the slots back; the table is not used again.
  void release() { std::vector<std::uint64_t>().swap(slots_); }

 private:
  std::vector<std::uint64_t> slots_;
  int shift_;
};

// One style of one view: the straight run in progress and the segments kept.
struct path_track {
  std::vector<grid_segment> segments;
  bool open = false;
  bool drawn = false;  // the run drew a segment: else it ends as a dot
  // The last vertex kept, and the furthest point since it that a straight
  // line from it still passes within tolerance of.
  grid_point anchor, last;
  bool has_last = false;
  // The directions still open from the anchor, clockwise edge first, and
  // the squared distance of `last`.
  double low_x = 0, low_y = 0, high_x = 0, high_y = 0;
  std::int64_t last_distance = 0;
};

// The runs of every track of a chunk or a picture, turned into segments.
class path_runs {
 public:
  path_runs(std::size_t count, retrace_table& table) : tracks(count), table_(table) {}
  // A point that goes on with the run, or starts one where it stopped.
  void go_on(std::size_t track, grid_point from, grid_point to) {
    path_track& t = tracks[track];
    if (!t.open || !(t.last == from)) start_run(t, from);
    feed(track, to);
  }
  void start_run(path_track& t, grid_point p);
  void feed(std::size_t track, grid_point p);
  void end_all();
  std::vector<path_track> tracks;

 private:
  void end_run(std::size_t track);
  void keep(std::size_t track, grid_point from, grid_point to);
  retrace_table& table_;
};

// The views drawn as rasters, in the order of all_views.
using view_rasters = std::array<view_raster*, 4>;

// What every chunk of one drawing is drawn with.
struct drawing_style {
  const sheet_layout& layout;
  colour_rule rule;
  int styles;
  depth_bands bands;  // for the colours by height
  view_rasters rasters{};  // each view's once it is a raster (its level raster_level)
  std::array<grid_map, 4> pixels{};  // each view's pixels as cells of one pixel
};

// One chunk of records drawn on one grid.
class chunk_paths : public chunk_sink {
 public:
  chunk_paths(const drawing_style& style, std::uint64_t index, const view_levels& levels);
  void take(const line_segment& s) override;
  // The runs ended; the table is of no more use while the chunk waits to
  // be joined.
  void end_of_chunk() override {
    runs_.end_all();
    table_.release();
  }
  std::uint64_t index() const { return index_; }
  int level(std::size_t view) const { return levels_[view]; }
  path_runs& runs() { return runs_; }

 private:
  int style_of(const line_segment& s) const;
  grid_point on_grid(const grid_map& g, double rx, double ry, double rz) const;
  // The record inked into the rasters of the views that are rasters.
  void ink(const line_segment& s, int style);
  friend class raster_inking;

  const drawing_style& style_;
  std::uint64_t index_;
  view_levels levels_;
  std::array<grid_map, 4> grids_;
  bool any_raster_ = false, all_raster_ = false;
  retrace_table table_;
  path_runs runs_;
  // The end of the previous record and its style: a record that starts
  // there continues every view's run without being viewed again.
  bool has_previous_ = false;
  float px_ = 0, py_ = 0, pz_ = 0;
  int previous_style_ = -1;
};

// The picture's paths: the chunks joined in order, within the budget. Each
// view has a grid of its own: over the budget, the view that costs most is
// drawn again on a grid twice as coarse, a view that would lose one of its
// dimensions to the grid (a thin one, as the front of a flat part is) only
// when no other can go coarser.
class tool_paths : public record_sink {
 public:
  // `level` is every view's first level, or the coarsest at which the
  // view keeps both its dimensions when that is finer.
  tool_paths(const sheet_layout& layout, const drawing_extents& extents, colour_rule rule, int level = 0,
             path_budget budget = {});
  tool_paths(const tool_paths&) = delete;
  tool_paths& operator=(const tool_paths&) = delete;

  // Chunk `index` drawn on the grid of the picture as it stood when chunk
  // index - chunks_ahead was joined: on any thread, on any number of them.
  std::unique_ptr<chunk_paths> new_chunk(std::uint64_t index) const;
  // The next chunk in file order: its segments that are not drawn already,
  // on the picture's grid.
  void join(chunk_paths& chunk);

  // Records held in memory, one at a time, as one chunk; finish joins it.
  bool take(const line_segment& s) override;
  void finish();

  int level(std::size_t view) const { return levels_[view]; }
  double cell(std::size_t view) const { return cell_of_level(levels_[view]); }
  // The view is drawn as a raster of its frame's pixels, not as paths.
  bool is_raster(std::size_t view) const { return levels_[view] == raster_level; }
  const view_raster& raster(std::size_t view) const { return *rasters_[view]; }
  int styles() const { return style_.styles; }
  const depth_bands& bands() const { return style_.bands; }
  const std::vector<grid_segment>& track(std::size_t view, int style) const {
    return tracks_[view * static_cast<std::size_t>(style_.styles) + static_cast<std::size_t>(style)];
  }
  // Of all views together.
  path_cost cost() const;

  // A view that became a raster while the drawing was drawn was inked from
  // its merged segments as far as it had been drawn: it is inked again
  // from the records, blank at first, by one more reading of them.
  bool turned_raster() const;
  void blank_turned_rasters();
  // The chunks of that reading, on any thread; and records from memory.
  std::unique_ptr<chunk_sink> new_inking_chunk() const;
  void ink_again(const line_segment& s);

 private:
  void add(std::size_t view, std::size_t track, const grid_segment& s);
  // Redraws one view's segments on a grid `levels` times twice as coarse.
  static void coarsen(std::vector<std::vector<grid_segment>>& tracks, int levels, grid_point last);
  // The last whole cells inside a view's frame on its grid.
  grid_point last_cells(std::size_t view) const;
  void coarsen_view(std::size_t view);
  // The view's raster, blank, and its cost.
  void make_raster(std::size_t view);
  // Segments of one style on a view's grid of `level` inked into its raster.
  void ink(std::size_t view, int level, const std::vector<grid_segment>& segments, int style);

  drawing_style style_;
  path_budget budget_;
  view_levels first_levels_, levels_;
  // The coarsest level at which each view keeps both of its dimensions.
  view_levels keeps_shape_;
  // The levels after each of the last chunks_ahead joins, by chunk index.
  std::array<std::array<std::atomic<int>, 4>, chunks_ahead> joined_levels_;
  std::vector<std::vector<grid_segment>> tracks_;
  std::vector<grid_point> written_;  // each track's current point in its path data
  std::vector<retrace_table> tables_;  // one for each view
  std::array<path_cost, 4> costs_;
  std::array<std::unique_ptr<view_raster>, 4> rasters_;  // of the views that are rasters
  std::array<std::vector<view_raster::point>, 4> reach_;  // the drawing's box in each view's pixels
  std::unique_ptr<chunk_paths> held_;  // of take
  std::unique_ptr<chunk_sink> held_inking_;  // of ink_again
};
