// Depth you can read: the colours of a drawing's records by height. The
// checking reading surveys how much of the path's length lies at each
// depth (a record's depth is its lower end: a plunge belongs to the cut it
// leads to); from the survey follows the working range, from the deepest
// point up to the highest depth that still holds a good part of the path,
// and the colours over it. Records above the working range are clearance
// moves, all in one colour of their own, so that the cutting depths get
// the whole scale. The SVG picture and the 3D page share this rule.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The path's length at each depth, gathered chunk by chunk and joined in
// any grouping to the same survey: lengths are summed as whole numbers of
// a thousandth (1/1024) of a unit, each record's counted up to 2^30
// units, so that no order of adding them changes a sum.
#if defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 length_sum;
#else
// A 32-bit target has no 128-bit integer: the same sum in two words.
class length_sum {
 public:
  constexpr length_sum(std::uint64_t n = 0) : low_(n) {}
  length_sum& operator+=(const length_sum& o) {
    const std::uint64_t low = low_ + o.low_;
    high_ += o.high_ + (low < low_ ? 1 : 0);
    low_ = low;
    return *this;
  }
  friend length_sum operator+(length_sum a, const length_sum& b) { return a += b; }
  friend bool operator==(const length_sum& a, const length_sum& b) { return a.low_ == b.low_ && a.high_ == b.high_; }
  friend bool operator<(const length_sum& a, const length_sum& b) {
    return a.high_ != b.high_ ? a.high_ < b.high_ : a.low_ < b.low_;
  }
  explicit operator double() const { return static_cast<double>(high_) * 18446744073709551616.0 + static_cast<double>(low_); }

 private:
  std::uint64_t low_ = 0, high_ = 0;
};
#endif
class depth_survey {
 public:
  static constexpr double length_unit = 1024;       // counts a unit of length
  static constexpr double longest_counted = 1 << 30;  // of one record, in units of length

  void take(float depth, double length);
  void join(const depth_survey& later);

  // Distinct depths are counted exactly up to this many.
  static constexpr std::size_t most_exact_levels = 64;
  // Past them, the lengths go into bins of a power of two wide, as fine
  // as lets this many cover the depths.
  static constexpr std::size_t bin_count = 256;

  bool empty() const { return !any_; }
  // The exact depths, deepest first, with their lengths; empty once there
  // are more than most_exact_levels.
  const std::vector<std::pair<float, length_sum>>& levels() const { return levels_; }
  bool many_levels() const { return many_; }
  // The bins: bin k spans [(first + k) w, (first + k + 1) w), w = 2^exponent.
  double bin_width() const;
  double bin_start(std::size_t k) const { return (first_ + static_cast<double>(k)) * bin_width(); }
  const std::array<length_sum, bin_count>& bins() const { return bins_; }

 private:
  void widen_to(int exponent);
  bool fits(double index) const { return index >= first_ && index < first_ + bin_count; }

  bool any_ = false, many_ = false;
  std::vector<std::pair<float, length_sum>> levels_;
  std::size_t last_level_ = 0;  // where the previous record's depth was found
  // The finest bins: 2^-20 of a unit, finer than any coordinate text.
  static constexpr int finest_exponent = -20;
  int exponent_ = finest_exponent;
  double scale_ = 1048576;  // 2^-exponent_
  double first_ = 0;        // the first bin's index on the line of all bins
  std::array<length_sum, bin_count> bins_{};
};

// The colours of one drawing by height: `working` colours over the
// working range, deepest first (style 0 .. working - 1), and clearance
// (style `working`) where records lie above it.
class depth_bands {
 public:
  depth_bands() = default;
  // `min_z`, `max_z`: the drawing's Z extents, both ends of every record.
  depth_bands(const depth_survey& survey, float min_z, float max_z);

  // One colour for each depth that occurs, where there are at most this
  // many in the working range; otherwise even bands.
  static constexpr int most_depth_colours = 16;
  static constexpr int even_bands = 8;

  // Styles, the clearance style included where there is one; 0 for a
  // drawing without records.
  int styles() const { return working_ + (clearance_ ? 1 : 0); }
  int working() const { return working_; }
  bool has_clearance() const { return clearance_; }
  bool one_per_depth() const { return !depths_.empty(); }
  // The working range: records whose depth is above `top` are clearance.
  float low() const { return low_; }
  // Where even bands start: the deepest band reaches down to low().
  double body_low() const { return body_low_; }
  double top() const { return top_exact_; }
  // The depths that have a colour of their own, deepest first.
  const std::vector<float>& depths() const { return depths_; }

  // The style of a record whose lower end is at `depth`.
  int style_of(float depth) const;
  // "#rrggbb" of a style.
  std::string colour(int style) const;
  // The lowest and highest depth of a working style (a depth's own, or
  // its band's edges).
  std::pair<double, double> range_of(int style) const;

 private:
  int working_ = 1;
  bool clearance_ = false;
  float low_ = 0, top_ = 0;
  double top_exact_ = 0;
  double body_low_ = 0;  // where the bands start: the deepest band reaches down to low_  // top_ as the survey found it: a bin's edge may be no float
  std::vector<float> depths_;
};

// The clearance colour: apart from every colour of the depth scale.
inline constexpr const char* clearance_colour = "#a64fc4";
// The depth scale's stops, deepest first: blue through green to red.
inline constexpr std::array<const char*, 8> depth_scale = {"#2c3e9e", "#2f7fd1", "#25b3c4", "#3fb86a",
                                                           "#9bc33a", "#e0b12a", "#e8702a", "#c8102e"};
