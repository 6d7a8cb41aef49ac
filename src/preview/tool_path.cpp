// Turning records into segments: the grid, the merging of straight runs,
// the dots, the joining of chunks, and the budget that bounds the picture
// whatever the drawing.
#include "preview/tool_path.h"

#include <algorithm>
#include <cmath>

namespace {

// A run stays straight while every point in it is within this many cells
// of the line from its first to its last point. A point snapped to the grid
// strays up to half a cell's diagonal from the line it lies on, and so does
// the run's last point, which sets the line: the tolerance is more than the
// two together, so that a straight line at any angle stays one segment. On
// the finest grid it is 0.375 pixels.
constexpr double tolerance = 1.5;
// A chunk's table stays in the cache while it draws; each view of the
// picture has a larger one, as it holds the segments of the whole drawing.
constexpr int chunk_slots_log2 = 14;
constexpr int picture_slots_log2 = 18;
// Cells beyond this from the frame cannot happen: the layout fits every
// point inside its frame.
constexpr double grid_limit = 32000;

std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

std::uint64_t key_of(grid_point p) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) << 32) | static_cast<std::uint32_t>(p.y);
}

double cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// The two edges of the directions from the anchor that pass within
// tolerance of a point at (vx, vy), squared distance d2: the point's own
// direction turned each way by the angle whose sine is tolerance / d,
// both scaled by d, so that no angle is ever computed.
void edges_of(double vx, double vy, std::int64_t d2, double& lx, double& ly, double& hx, double& hy) {
  const double along = std::sqrt(std::max(0.0, static_cast<double>(d2) - tolerance * tolerance));
  lx = vx * along + vy * tolerance;
  ly = vy * along - vx * tolerance;
  hx = vx * along - vy * tolerance;
  hy = vy * along + vx * tolerance;
}

// The number of characters of one relative pair in path data, a separator
// before each number.
std::size_t pair_length(std::int32_t dx, std::int32_t dy) {
  std::size_t n = 2;
  for (std::int32_t v : {dx, dy}) {
    if (v < 0) v = -v;
    n += v < 10 ? 1 : v < 100 ? 2 : v < 1000 ? 3 : v < 10000 ? 4 : 5;
  }
  return n;
}

std::int16_t cell_value(std::int32_t v) {
  return static_cast<std::int16_t>(std::clamp(v, static_cast<std::int32_t>(-grid_limit),
                                              static_cast<std::int32_t>(grid_limit)));
}

// The corners of the drawing's box in a view's pixels: no record leaves
// their outline.
std::vector<view_raster::point> box_in_view(const grid_map& g, const drawing_extents& e) {
  std::vector<view_raster::point> corners;
  if (e.records == 0) return corners;
  for (const float x : {e.min_x, e.max_x}) {
    for (const float y : {e.min_y, e.max_y}) {
      for (const float z : {e.min_z, e.max_z}) {
        const double rx = static_cast<double>(x) - g.origin_x, ry = static_cast<double>(y) - g.origin_y,
                     rz = static_cast<double>(z) - g.origin_z;
        corners.push_back({g.ax * rx + g.ay * ry + g.az * rz + g.a0, g.dx * rx + g.dy * ry + g.dz * rz + g.d0});
      }
    }
  }
  return corners;
}

}  // namespace

int style_count(colour_rule r, const depth_bands& bands) {
  return r == colour_rule::by_height ? bands.styles() : 2;
}

std::string style_colour(colour_rule r, const depth_bands& bands, int style) {
  if (r == colour_rule::by_colour_code) return style == 0 ? colour_of_odd_lines : colour_of_even_lines;
  return bands.colour(style);
}

retrace_table::retrace_table(int slots_log2) : slots_(std::size_t{1} << slots_log2, 0), shift_(64 - slots_log2) {}

bool retrace_table::seen_before(std::size_t track, grid_point a, grid_point b) {
  std::uint64_t ka = key_of(a), kb = key_of(b);
  if (ka > kb) std::swap(ka, kb);
  const std::uint64_t h = mix(mix(ka ^ (track * 0x9E3779B97F4A7C15u)) ^ kb) | 1;
  std::uint64_t& slot = slots_[static_cast<std::size_t>(h >> shift_)];
  if (slot == h) return true;
  slot = h;
  return false;
}

void retrace_table::clear() { std::fill(slots_.begin(), slots_.end(), 0); }

void path_runs::start_run(path_track& t, grid_point p) {
  end_run(static_cast<std::size_t>(&t - tracks.data()));
  t.open = true;
  t.drawn = false;
  t.anchor = t.last = p;
  t.has_last = false;
}

// The sleeve of a straight run: each new point narrows the directions in
// which a line from the anchor still passes close to every point so far.
// A point outside them, or one that turns back, ends the straight piece at
// the point before it.
void path_runs::feed(std::size_t track, grid_point p) {
  path_track& t = tracks[track];
  if (p == t.last) return;  // the same cell as the last point kept
  for (;;) {
    const std::int64_t vx = p.x - t.anchor.x, vy = p.y - t.anchor.y;
    const std::int64_t d2 = vx * vx + vy * vy;
    const auto fx = static_cast<double>(vx), fy = static_cast<double>(vy);
    if (!t.has_last) {
      if (d2 == 0) return;
      edges_of(fx, fy, d2, t.low_x, t.low_y, t.high_x, t.high_y);
      t.last = p;
      t.last_distance = d2;
      t.has_last = true;
      return;
    }
    if (d2 > t.last_distance && cross(t.low_x, t.low_y, fx, fy) >= 0 && cross(fx, fy, t.high_x, t.high_y) >= 0) {
      double lx, ly, hx, hy;
      edges_of(fx, fy, d2, lx, ly, hx, hy);
      if (cross(t.low_x, t.low_y, lx, ly) > 0) t.low_x = lx, t.low_y = ly;
      if (cross(hx, hy, t.high_x, t.high_y) > 0) t.high_x = hx, t.high_y = hy;
      t.last = p;
      t.last_distance = d2;
      return;
    }
    keep(track, t.anchor, t.last);
    t.anchor = t.last;
    t.has_last = false;
  }
}

void path_runs::end_run(std::size_t track) {
  path_track& t = tracks[track];
  if (!t.open) return;
  if (t.has_last) {
    keep(track, t.anchor, t.last);
  } else if (!t.drawn) {
    keep(track, t.anchor, t.anchor);  // a run within one cell: a dot
  }
  t.open = false;
}

void path_runs::end_all() {
  for (std::size_t k = 0; k < tracks.size(); ++k) end_run(k);
}

void path_runs::keep(std::size_t track, grid_point from, grid_point to) {
  tracks[track].drawn = true;
  if (table_.seen_before(track, from, to)) return;
  tracks[track].segments.push_back({cell_value(from.x), cell_value(from.y), cell_value(to.x), cell_value(to.y)});
}

chunk_paths::chunk_paths(const drawing_style& style, std::uint64_t index, const view_levels& levels)
    : style_(style),
      index_(index),
      levels_(levels),
      table_(chunk_slots_log2),
      runs_(all_views.size() * static_cast<std::size_t>(style.styles), table_) {
  all_raster_ = true;
  for (std::size_t v = 0; v < all_views.size(); ++v) {
    grids_[v] = grid_of(style.layout, style.layout.views[v], cell_of_level(levels[v]));
    if (levels[v] == raster_level) {
      any_raster_ = true;
    } else {
      all_raster_ = false;
    }
  }
}

// By height, a record takes the colour of its lower end: a plunge is part
// of the cut it leads to, and only moves that stay high are drawn as high.
int chunk_paths::style_of(const line_segment& s) const {
  if (style_.rule == colour_rule::by_colour_code) return s.colour == colour_code::odd_line ? 0 : 1;
  return style_.bands.style_of(std::min(s.z1, s.z2));
}

// The nearest cell inside the frame: adding an offset makes every value
// positive, and truncating rounds it.
grid_point chunk_paths::on_grid(const grid_map& g, double rx, double ry, double rz) const {
  constexpr double offset = 65536.5;
  const double x = std::clamp(g.ax * rx + g.ay * ry + g.az * rz + g.a0, 0.0, g.last_across);
  const double y = std::clamp(g.dx * rx + g.dy * ry + g.dz * rz + g.d0, 0.0, g.last_down);
  return {static_cast<std::int32_t>(x + offset) - 65536, static_cast<std::int32_t>(y + offset) - 65536};
}

void chunk_paths::ink(const line_segment& s, int style) {
  const grid_map& g0 = style_.pixels[0];
  const double bx = static_cast<double>(s.x1) - g0.origin_x, by = static_cast<double>(s.y1) - g0.origin_y,
               bz = static_cast<double>(s.z1) - g0.origin_z;
  const double ex = static_cast<double>(s.x2) - g0.origin_x, ey = static_cast<double>(s.y2) - g0.origin_y,
               ez = static_cast<double>(s.z2) - g0.origin_z;
  for (std::size_t v = 0; v < all_views.size(); ++v) {
    if (levels_[v] != raster_level) continue;
    const grid_map& g = style_.pixels[v];
    style_.rasters[v]->segment(g.ax * bx + g.ay * by + g.az * bz + g.a0, g.dx * bx + g.dy * by + g.dz * bz + g.d0,
                               g.ax * ex + g.ay * ey + g.az * ez + g.a0, g.dx * ex + g.dy * ey + g.dz * ez + g.d0,
                               style);
  }
}

void chunk_paths::take(const line_segment& s) {
  const int style = style_of(s);
  if (any_raster_) ink(s, style);
  if (all_raster_) return;
  const bool continues = has_previous_ && style == previous_style_ && s.x1 == px_ && s.y1 == py_ && s.z1 == pz_;
  const grid_map& g0 = grids_[0];
  const double ex = static_cast<double>(s.x2) - g0.origin_x, ey = static_cast<double>(s.y2) - g0.origin_y,
               ez = static_cast<double>(s.z2) - g0.origin_z;
  const auto first = static_cast<std::size_t>(style);
  const auto stride = static_cast<std::size_t>(style_.styles);
  if (continues) {
    for (std::size_t v = 0; v < all_views.size(); ++v) {
      if (levels_[v] != raster_level) runs_.feed(v * stride + first, on_grid(grids_[v], ex, ey, ez));
    }
  } else {
    const double bx = static_cast<double>(s.x1) - g0.origin_x, by = static_cast<double>(s.y1) - g0.origin_y,
                 bz = static_cast<double>(s.z1) - g0.origin_z;
    for (std::size_t v = 0; v < all_views.size(); ++v) {
      if (levels_[v] == raster_level) continue;
      // A record that starts in the cell where this style's run stopped
      // goes on with it, though other styles came between.
      runs_.go_on(v * stride + first, on_grid(grids_[v], bx, by, bz), on_grid(grids_[v], ex, ey, ez));
    }
  }
  has_previous_ = true;
  px_ = s.x2;
  py_ = s.y2;
  pz_ = s.z2;
  previous_style_ = style;
}

tool_paths::tool_paths(const sheet_layout& layout, const drawing_extents& extents, colour_rule rule, int level,
                       path_budget budget)
    : style_{layout, rule, 0, depth_bands(extents.depths, extents.min_z, extents.max_z)},
      budget_(budget),
      tracks_(all_views.size() * static_cast<std::size_t>(style_count(rule, style_.bands))),
      written_(tracks_.size()) {
  style_.styles = style_count(rule, style_.bands);
  for (std::size_t v = 0; v < all_views.size(); ++v) {
    const view_frame& f = layout.views[v];
    keeps_shape_[v] = shape_keeping_level(f, extents);
    first_levels_[v] = levels_[v] = std::min(std::min(level, raster_level), keeps_shape_[v]);
    tables_.emplace_back(levels_[v] == raster_level ? 1 : picture_slots_log2);
    style_.pixels[v] = grid_of(layout, f, 1);
    reach_[v] = box_in_view(style_.pixels[v], extents);
    if (levels_[v] == raster_level) make_raster(v);
  }
  for (auto& joined : joined_levels_) {
    for (std::size_t v = 0; v < all_views.size(); ++v) joined[v].store(first_levels_[v], std::memory_order_relaxed);
  }
}

std::unique_ptr<chunk_paths> tool_paths::new_chunk(std::uint64_t index) const {
  view_levels levels = first_levels_;
  if (index >= chunks_ahead) {
    const auto& joined = joined_levels_[index % chunks_ahead];
    for (std::size_t v = 0; v < all_views.size(); ++v) levels[v] = joined[v].load(std::memory_order_relaxed);
  }
  return std::make_unique<chunk_paths>(style_, index, levels);
}

path_cost tool_paths::cost() const {
  path_cost all;
  for (const path_cost& c : costs_) {
    all.bytes += c.bytes;
    all.ink += c.ink;
    all.elements += c.elements;
  }
  return all;
}

void tool_paths::add(std::size_t view, std::size_t track, const grid_segment& s) {
  std::vector<grid_segment>& segments = tracks_[track];
  grid_point& written = written_[track];
  path_cost& cost = costs_[view];
  const grid_point from = s.from(), to = s.to();
  if (segments.size() % segments_per_element == 0) {
    // A new element begins with a move from the frame's corner.
    ++cost.elements;
    cost.bytes += 1 + pair_length(from.x, from.y);
  } else if (!(written == from)) {
    cost.bytes += 1 + pair_length(from.x - written.x, from.y - written.y);
  }
  const std::int32_t dx = to.x - from.x, dy = to.y - from.y;
  cost.bytes += pair_length(dx, dy);
  cost.ink += std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy) * cell(view);
  segments.push_back(s);
  written = to;
}

void tool_paths::join(chunk_paths& chunk) {
  std::vector<path_track>& from = chunk.runs().tracks;
  const auto styles = static_cast<std::size_t>(style_.styles);
  for (std::size_t v = 0; v < all_views.size(); ++v) {
    if (is_raster(v)) {
      // A chunk drawn while the view was paths: its segments inked too.
      for (std::size_t k = 0; k < styles; ++k) {
        std::vector<grid_segment>& segments = from[v * styles + k].segments;
        if (chunk.level(v) != raster_level) ink(v, chunk.level(v), segments, static_cast<int>(k));
        std::vector<grid_segment>().swap(segments);
      }
      continue;
    }
    if (chunk.level(v) < levels_[v]) {
      std::vector<std::vector<grid_segment>> segments(styles);
      for (std::size_t k = 0; k < styles; ++k) segments[k].swap(from[v * styles + k].segments);
      coarsen(segments, levels_[v] - chunk.level(v), last_cells(v));
      for (std::size_t k = 0; k < styles; ++k) from[v * styles + k].segments.swap(segments[k]);
    }
    for (std::size_t k = v * styles; k < (v + 1) * styles; ++k) {
      for (const grid_segment& s : from[k].segments) {
        if (!tables_[v].seen_before(k, s.from(), s.to())) add(v, k, s);
      }
      std::vector<grid_segment>().swap(from[k].segments);
    }
  }
  // Too much for the budget: a view so far on a coarser grid, to which
  // every chunk after it is brought too.
  while (!within(cost(), budget_)) {
    const int v = view_to_coarsen(costs_, levels_, keeps_shape_, budget_);
    if (v < 0) break;
    coarsen_view(static_cast<std::size_t>(v));
  }
  auto& joined = joined_levels_[chunk.index() % chunks_ahead];
  for (std::size_t v = 0; v < all_views.size(); ++v) joined[v].store(levels_[v], std::memory_order_relaxed);
}

grid_point tool_paths::last_cells(std::size_t view) const {
  const view_frame& f = style_.layout.views[view];
  return {static_cast<std::int32_t>(std::floor(f.width / cell(view))),
          static_cast<std::int32_t>(std::floor(f.height / cell(view)))};
}

// Each segment's ends halved (rounded) and kept inside the frame's cells,
// the runs merged again.
void tool_paths::coarsen(std::vector<std::vector<grid_segment>>& tracks, int levels, grid_point last) {
  retrace_table table(chunk_slots_log2);
  path_runs runs(tracks.size(), table);
  const std::int32_t half = std::int32_t{1} << (levels - 1);
  const auto coarser = [&](grid_point p) {
    return grid_point{std::min((p.x + half) >> levels, last.x), std::min((p.y + half) >> levels, last.y)};
  };
  for (std::size_t k = 0; k < tracks.size(); ++k) {
    for (const grid_segment& s : tracks[k]) runs.go_on(k, coarser(s.from()), coarser(s.to()));
    std::vector<grid_segment>().swap(tracks[k]);
  }
  runs.end_all();
  for (std::size_t k = 0; k < tracks.size(); ++k) tracks[k].swap(runs.tracks[k].segments);
}

// Made when the view becomes a raster, before any chunk is drawn into it:
// a chunk is cut only after the join that made it, under the reading's lock.
void tool_paths::make_raster(std::size_t view) {
  const view_frame& f = style_.layout.views[view];
  rasters_[view] = std::make_unique<view_raster>(static_cast<std::size_t>(std::ceil(f.width)),
                                                 static_cast<std::size_t>(std::ceil(f.height)), reach_[view]);
  style_.rasters[view] = rasters_[view].get();
  costs_[view] = raster_cost(f);
}

void tool_paths::ink(std::size_t view, int level, const std::vector<grid_segment>& segments, int style) {
  const double cell = cell_of_level(level);
  view_raster& r = *rasters_[view];
  for (const grid_segment& s : segments) {
    r.segment(s.x1 * cell, s.y1 * cell, s.x2 * cell, s.y2 * cell, style);
  }
}

// One view a level coarser, and its cost and table counted again; past
// the coarsest vector level, its paths inked into its raster.
void tool_paths::coarsen_view(std::size_t view) {
  const auto styles = static_cast<std::size_t>(style_.styles);
  if (levels_[view] + 1 == raster_level) {
    make_raster(view);
    for (std::size_t k = 0; k < styles; ++k) {
      std::vector<grid_segment>& segments = tracks_[view * styles + k];
      ink(view, levels_[view], segments, static_cast<int>(k));
      std::vector<grid_segment>().swap(segments);
    }
    levels_[view] = raster_level;
    tables_[view].release();
    return;
  }
  ++levels_[view];
  std::vector<std::vector<grid_segment>> segments(styles);
  for (std::size_t k = 0; k < styles; ++k) segments[k].swap(tracks_[view * styles + k]);
  coarsen(segments, 1, last_cells(view));
  costs_[view] = {};
  tables_[view].clear();
  for (std::size_t k = 0; k < styles; ++k) {
    const std::size_t track = view * styles + k;
    written_[track] = {};
    for (const grid_segment& s : segments[k]) {
      if (!tables_[view].seen_before(track, s.from(), s.to())) add(view, track, s);
    }
  }
}

bool tool_paths::take(const line_segment& s) {
  if (!held_) held_ = new_chunk(0);
  held_->take(s);
  return true;
}

bool tool_paths::turned_raster() const {
  for (std::size_t v = 0; v < all_views.size(); ++v) {
    if (is_raster(v) && first_levels_[v] != raster_level) return true;
  }
  return false;
}

void tool_paths::blank_turned_rasters() {
  for (std::size_t v = 0; v < all_views.size(); ++v) {
    if (is_raster(v) && first_levels_[v] != raster_level) make_raster(v);
  }
}

// The records of one chunk inked into the rasters of the views that turned
// raster, and into no other.
class raster_inking : public chunk_sink {
 public:
  explicit raster_inking(const drawing_style& style, const view_levels& levels) : paths_(style, 0, levels) {}
  void take(const line_segment& s) override { paths_.ink(s, paths_.style_of(s)); }

 private:
  chunk_paths paths_;
};

std::unique_ptr<chunk_sink> tool_paths::new_inking_chunk() const {
  view_levels levels{};
  for (std::size_t v = 0; v < all_views.size(); ++v) {
    levels[v] = is_raster(v) && first_levels_[v] != raster_level ? raster_level : 0;
  }
  return std::make_unique<raster_inking>(style_, levels);
}

void tool_paths::ink_again(const line_segment& s) {
  if (!held_inking_) held_inking_ = new_inking_chunk();
  held_inking_->take(s);
}

void tool_paths::finish() {
  if (!held_) return;
  held_->end_of_chunk();
  join(*held_);
  held_.reset();
}
