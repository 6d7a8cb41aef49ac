// The depth survey and the colours it gives.
#include "preview/depth_bands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The working range holds at least this share of the path's length, and
// every level above it with at least this share of an average level's
// (between bins: of the whole range's).
constexpr double most_of_the_length = 0.85;
constexpr double average_share = 0.5;
constexpr double detached_bin_share = 0.1;
// Deep levels apart from the rest, holding less than this share of the
// length together, do not stretch the bands.
constexpr double few_deep_levels = 0.05;

struct rgb_value {
  double r, g, b;
};

rgb_value parse(const char* hex) {
  unsigned r = 0, g = 0, b = 0;
  std::sscanf(hex + 1, "%2x%2x%2x", &r, &g, &b);
  return {static_cast<double>(r), static_cast<double>(g), static_cast<double>(b)};
}

}  // namespace

double depth_survey::bin_width() const { return std::ldexp(1.0, exponent_); }

// Every bin brought to `exponent` (not finer than now) and to a window
// starting at bin `first` of that width; the window must hold them all.
void depth_survey::widen_to(int exponent) {
  if (exponent == exponent_) return;
  const double divide = std::ldexp(1.0, exponent - exponent_);
  std::array<length_sum, bin_count> wider{};
  const double first = std::floor(first_ / divide);
  for (std::size_t k = 0; k < bin_count; ++k) {
    if (bins_[k] == 0) continue;
    const double index = std::floor((first_ + static_cast<double>(k)) / divide);
    wider[static_cast<std::size_t>(index - first)] += bins_[k];
  }
  bins_ = wider;
  first_ = first;
  exponent_ = exponent;
  scale_ = std::ldexp(1.0, -exponent);
}

void depth_survey::take(float depth, double record_length) {
  if (depth == 0) depth = 0;  // -0 is the same depth as 0
  const auto length = static_cast<length_sum>(
      static_cast<std::uint64_t>((record_length < longest_counted ? record_length : longest_counted) * length_unit + 0.5));
  const double index = std::floor(static_cast<double>(depth) * scale_);
  if (!any_ || !fits(index)) {
    // A depth beyond the bins so far: joined as a survey of its own.
    depth_survey one;
    one.any_ = true;
    one.levels_.push_back({depth, length});
    one.first_ = std::floor(static_cast<double>(depth) * one.scale_);
    one.bins_[0] = length;
    join(one);
    return;
  }
  bins_[static_cast<std::size_t>(index - first_)] += length;
  if (many_) return;
  // The usual case: the depth of the record before.
  if (last_level_ < levels_.size() && levels_[last_level_].first == depth) {
    levels_[last_level_].second += length;
    return;
  }
  const auto at = std::lower_bound(levels_.begin(), levels_.end(), std::pair{depth, length_sum{0}});
  last_level_ = static_cast<std::size_t>(at - levels_.begin());
  if (at != levels_.end() && at->first == depth) {
    at->second += length;
    return;
  }
  if (levels_.size() == most_exact_levels) {
    many_ = true;
    levels_.clear();
    return;
  }
  levels_.insert(at, {depth, length});
}

void depth_survey::join(const depth_survey& later) {
  if (!later.any_) return;
  if (!any_) {
    *this = later;
    return;
  }
  // The exact levels, merged in depth order.
  if (many_ || later.many_) {
    many_ = true;
    levels_.clear();
  } else {
    std::vector<std::pair<float, length_sum>> merged;
    std::size_t i = 0, j = 0;
    while (i < levels_.size() || j < later.levels_.size()) {
      if (j == later.levels_.size() || (i < levels_.size() && levels_[i].first < later.levels_[j].first)) {
        merged.push_back(levels_[i++]);
      } else if (i == levels_.size() || later.levels_[j].first < levels_[i].first) {
        merged.push_back(later.levels_[j++]);
      } else {
        merged.push_back({levels_[i].first, levels_[i].second + later.levels_[j].second});
        ++i, ++j;
      }
    }
    if (merged.size() > most_exact_levels) {
      many_ = true;
      merged.clear();
    }
    levels_.swap(merged);
    last_level_ = 0;
  }
  // The bins: both at the wider width, then wider still until one window
  // holds them; the window starts at the deepest bin. So the bins are the
  // same whatever the grouping of the records: the finest width at which
  // 256 bins cover every depth.
  int exponent = std::max(exponent_, later.exponent_);
  const auto last_used = [](const depth_survey& s) {
    std::size_t k = bin_count;
    while (k > 0 && s.bins_[k - 1] == 0) --k;
    return s.first_ + static_cast<double>(k == 0 ? 0 : k - 1);
  };
  const double a_low = first_, a_high = last_used(*this), b_low = later.first_, b_high = last_used(later);
  for (;;) {
    const double da = std::ldexp(1.0, exponent - exponent_), db = std::ldexp(1.0, exponent - later.exponent_);
    const double low = std::min(std::floor(a_low / da), std::floor(b_low / db));
    const double high = std::max(std::floor(a_high / da), std::floor(b_high / db));
    if (high - low < static_cast<double>(bin_count)) break;
    ++exponent;
  }
  depth_survey other = later;
  widen_to(exponent);
  other.widen_to(exponent);
  const double low = std::min(first_, other.first_);
  std::array<length_sum, bin_count> sum{};
  for (const depth_survey* s : {static_cast<const depth_survey*>(this), static_cast<const depth_survey*>(&other)}) {
    for (std::size_t k = 0; k < bin_count; ++k) {
      if (s->bins_[k] != 0) sum[static_cast<std::size_t>(s->first_ - low) + k] += s->bins_[k];
    }
  }
  bins_ = sum;
  first_ = low;
}

depth_bands::depth_bands(const depth_survey& survey, float min_z, float max_z) {
  working_ = 1;
  low_ = top_ = min_z;
  body_low_ = min_z;
  if (survey.empty()) return;
  // The levels from the deepest up: the exact depths, or the bins with
  // the depth of their upper edge (kept within the drawing) and their place.
  struct level {
    double depth, length;
    std::size_t bin;
  };
  std::vector<level> levels;
  if (!survey.many_levels()) {
    for (const auto& [depth, length] : survey.levels()) levels.push_back({depth, static_cast<double>(length), 0});
  } else {
    for (std::size_t k = 0; k < depth_survey::bin_count; ++k) {
      if (survey.bins()[k] == 0) continue;
      levels.push_back({std::min(survey.bin_start(k + 1), static_cast<double>(max_z)),
                        static_cast<double>(survey.bins()[k]), k});
    }
    if (levels.empty()) levels.push_back({max_z, 0, 0});  // every record of no length
  }
  // The working range holds most of the path's length, counted from the
  // deepest level up; it goes on up through every level that still holds
  // half the length of an average level in it, and, between bins, through
  // every bin next to it (a surface's heights leave no gap; the moves at
  // clearance lie apart).
  double total = 0;
  for (const level& l : levels) total += l.length;
  std::size_t top = 0;
  double below = 0;
  for (std::size_t k = 0; k < levels.size(); ++k) {
    below += levels[k].length;
    top = k;
    if (below >= total * most_of_the_length && total > 0) break;
  }
  below = 0;
  for (std::size_t k = 0; k <= top; ++k) below += levels[k].length;
  while (top + 1 < levels.size()) {
    const level& next = levels[top + 1];
    const double mean = below / static_cast<double>(top + 1);
    // Bins cut a surface's length fine: one apart from the rest must hold
    // a share of the whole range, not of an average bin.
    const bool holds = survey.many_levels() ? next.length >= below * detached_bin_share
                                            : next.length >= mean * average_share;
    const bool adjacent = survey.many_levels() && next.bin == levels[top].bin + 1;
    if (!adjacent && !holds) break;
    below += next.length;
    ++top;
  }
  // Between bins, a few deep levels apart from the body of the range (the
  // holes drilled below a surface) share the deepest band, and the bands
  // span the body alone.
  if (survey.many_levels()) {
    std::size_t bottom = 0;
    double deep = 0;
    while (bottom < top) {
      deep += levels[bottom].length;
      if (deep >= total * few_deep_levels || levels[bottom + 1].bin == levels[bottom].bin + 1) break;
      ++bottom;
    }
    if (bottom > 0) body_low_ = survey.bin_start(levels[bottom].bin);
  }
  top_ = static_cast<float>(levels[top].depth);
  top_exact_ = levels[top].depth;
  clearance_ = top + 1 < levels.size();
  if (!survey.many_levels() && top + 1 <= static_cast<std::size_t>(most_depth_colours)) {
    for (std::size_t k = 0; k <= top; ++k) depths_.push_back(static_cast<float>(levels[k].depth));
    working_ = static_cast<int>(depths_.size());
  } else {
    working_ = even_bands;
  }
}

int depth_bands::style_of(float depth) const {
  if (static_cast<double>(depth) > top_exact_) return working_;
  if (!depths_.empty()) {
    const auto at = std::lower_bound(depths_.begin(), depths_.end(), depth);
    return static_cast<int>(std::min<std::ptrdiff_t>(at - depths_.begin(), working_ - 1));
  }
  const double span = top_exact_ - body_low_;
  if (!(span > 0)) return 0;
  const double t = (static_cast<double>(depth) - body_low_) / span;
  return std::clamp(static_cast<int>(t * working_), 0, working_ - 1);
}

std::string depth_bands::colour(int style) const {
  if (style >= working_) return clearance_colour;
  if (depths_.empty() || working_ == even_bands) return depth_scale[static_cast<std::size_t>(style)];
  // Evenly along the scale, its two ends included.
  const double t = working_ == 1 ? 0 : static_cast<double>(style) * (depth_scale.size() - 1) / (working_ - 1);
  const auto k = std::min(static_cast<std::size_t>(t), depth_scale.size() - 2);
  const double f = t - static_cast<double>(k);
  const rgb_value a = parse(depth_scale[k]), b = parse(depth_scale[k + 1]);
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(std::lround(a.r + (b.r - a.r) * f)),
                static_cast<unsigned>(std::lround(a.g + (b.g - a.g) * f)),
                static_cast<unsigned>(std::lround(a.b + (b.b - a.b) * f)));
  return text;
}

std::pair<double, double> depth_bands::range_of(int style) const {
  if (!depths_.empty()) {
    const double d = depths_[static_cast<std::size_t>(style)];
    return {d, d};
  }
  const double span = top_exact_ - body_low_;
  return {style == 0 ? static_cast<double>(low_) : body_low_ + span * style / working_,
          body_low_ + span * (style + 1) / working_};
}
