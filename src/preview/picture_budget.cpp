// The budget of a picture and the choice of its grid.
#include "preview/picture_budget.h"

#include <algorithm>
#include <cmath>

namespace {

// The merging of runs and the retrace table leave fewer segments than
// the figures below, often half as many: the guess takes half.
constexpr double hopeful = 0.5;

// A segment's path data: two relative numbers of about `cells` each, with
// their separators.
double pair_bytes(double cells) { return 2 * (2 + std::floor(std::log10(std::max(cells, 1.0)))); }
// A record's length in a view is at least its length along the view's two
// axes, summed, over the square root of two.
const double diagonal = std::sqrt(2.0);
const double cos30 = std::sqrt(3.0) / 2;

}  // namespace

double cell_of_level(int level) { return std::ldexp(finest_cell, level); }

bool within(const path_cost& c, const path_budget& b) {
  return c.bytes <= b.bytes && c.ink <= b.ink && c.elements <= b.elements;
}

// For each view: no more segments than records, nor than the distinct
// segments between the grid's cells in each style; no more stroke than the
// records' length in the view, nor than those distinct segments of the
// records' mean length.
int first_level(const drawing_extents& e, const sheet_layout& layout, int styles, const path_budget& b) {
  if (e.records == 0) return 0;
  const auto records = static_cast<double>(e.records);
  for (int level = 0; level <= coarsest_level; ++level) {
    const double cell = cell_of_level(level);
    double segments = 0, ink = 0, bytes = 0;
    for (const view_frame& f : layout.views) {
      const view_axes& a = axes_of(f.kind);
      const double length[3] = {e.length_x, e.length_y, e.length_z};
      const double along = a.isometric ? (e.length_x + e.length_y) * (cos30 + 0.5) + e.length_z
                                       : length[a.across] + length[a.up];
      const double stroke = along * f.scale / diagonal;
      const double cells = (f.width / cell + 1) * (f.height / cell + 1);
      const double distinct = cells * cells / 2 * styles;
      const double kept = std::min(records, distinct);
      segments += kept;
      bytes += kept * pair_bytes(stroke / records / cell);
      ink += std::min(stroke, kept * stroke / records);
    }
    if (hopeful * bytes <= static_cast<double>(b.bytes) && hopeful * ink <= b.ink &&
        hopeful * segments / segments_per_element <= static_cast<double>(b.elements)) {
      return level;
    }
  }
  return raster_level;
}

// A view keeps both of its dimensions while its grid's cell is smaller than
// the smaller of them that is not 0 (a line, a point, have fewer): the two
// ends of a span longer than a cell round to different cells.
int shape_keeping_level(const view_frame& f, const drawing_extents& e) {
  const view_axes& a = axes_of(f.kind);
  const double size[3] = {static_cast<double>(e.max_x) - e.min_x, static_cast<double>(e.max_y) - e.min_y,
                          static_cast<double>(e.max_z) - e.min_z};
  double across = a.isometric ? (e.max_x_minus_y - e.min_x_minus_y) * cos30 : size[a.across];
  double down = a.isometric ? e.max_iso_height - e.min_iso_height : size[a.up];
  across *= f.scale;
  down *= f.scale;
  const double thin = across > 0 && down > 0 ? std::min(across, down) : std::max(across, down);
  if (!(thin > 0)) return raster_level;
  int level = 0;
  while (level < raster_level && cell_of_level(level + 1) < thin) ++level;
  return level;
}

path_cost raster_cost(const view_frame& f) {
  const double rows = std::ceil(f.height), row = std::ceil(f.width) + 1;
  const double deflated = rows * row * 1.01 + 1024;
  return {static_cast<std::size_t>(deflated * 4 / 3) + 512, 0, 1};
}

// The view that costs most of the budget, among those that keep their
// shape on a coarser grid if there are any.
int view_to_coarsen(const view_costs& costs, const view_levels& levels, const view_levels& keeps_shape,
                    const path_budget& b) {
  int pick = -1;
  bool pick_keeps = false;
  double pick_share = -1;
  for (std::size_t v = 0; v < all_views.size(); ++v) {
    if (levels[v] >= raster_level) continue;
    const bool keeps = levels[v] < keeps_shape[v];
    const path_cost& c = costs[v];
    const double share = static_cast<double>(c.bytes) / static_cast<double>(b.bytes) + c.ink / b.ink +
                         static_cast<double>(c.elements) / static_cast<double>(b.elements);
    if (pick < 0 || (keeps && !pick_keeps) || (keeps == pick_keeps && share > pick_share)) {
      pick = static_cast<int>(v);
      pick_keeps = keeps;
      pick_share = share;
    }
  }
  return pick;
}
