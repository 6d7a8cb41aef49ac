// What the picture may cost, and the grid it is drawn on: the finest grid
// whose picture the checking reading's figures say fits the budget, and a
// grid twice as coarse each time the drawing shows it does not.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "preview/sheet.h"

// What the paths of all views together may cost: bytes of path data,
// pixels of stroke length, which is what a viewer's time goes into, and
// path elements (the rest of the picture is some hundred elements).
struct path_budget {
  std::size_t bytes = 15'000'000;
  double ink = 20'000'000;
  std::size_t elements = 9'000;
};

// A path element holds at most this many segments: a viewer strokes each
// element as one outline, at a cost that grows faster than the segments.
inline constexpr std::size_t segments_per_element = 250;

// The finest grid, in pixels: a quarter pixel is finer than any screen
// shows. Level n is 2^n times as coarse. Paths stay vectors up to the
// coarsest level, whose cell is half a pixel: a straight run merged there
// strays less than a pixel from the records, inside the stroke of the path
// it stands for. A view that needs a coarser grid to fit the budget is
// drawn as a raster of its pixels instead (raster_level), which shows
// every record at any density.
inline constexpr double finest_cell = 0.25;
inline constexpr int coarsest_level = 1;
inline constexpr int raster_level = coarsest_level + 1;
double cell_of_level(int level);

// What paths drawn so far cost.
struct path_cost {
  std::size_t bytes = 0;
  double ink = 0;
  std::size_t elements = 0;
};
bool within(const path_cost& c, const path_budget& b);

// The level to start drawing on, from the drawing's extents, records and
// their lengths: the finest at which the picture can fit, or raster_level
// where no vector level can. The guess is kept on the hopeful side; the
// drawing itself coarsens it where needed.
int first_level(const drawing_extents& e, const sheet_layout& layout, int styles, const path_budget& b);

// The level of each view's grid, in the order of all_views, and what the
// paths of each view cost.
using view_levels = std::array<int, 4>;
using view_costs = std::array<path_cost, 4>;

// The coarsest level, raster_level at most, at which a view keeps both of
// its dimensions.
int shape_keeping_level(const view_frame& f, const drawing_extents& e);

// What a view drawn as a raster of its frame's pixels may cost at most:
// its deflated rows never take much more room than the rows themselves,
// and base64 text takes four bytes for three.
path_cost raster_cost(const view_frame& f);

// Over the budget: the view to draw again on a grid twice as coarse (or as
// a raster, after the coarsest vector level), the
// one that costs most of the budget, and one that would lose a dimension to
// the grid (a thin one, as the front of a flat part is) only when no other
// can go coarser; -1 when every view is a raster.
int view_to_coarsen(const view_costs& costs, const view_levels& levels, const view_levels& keeps_shape,
                    const path_budget& b);
