// cdl2svg as a whole: the arguments, reading the drawing, writing the
// picture, and the one place where outcomes become messages and statuses.
#pragma once

#include <string_view>
#include <vector>

namespace cdl2svg_status {
inline constexpr int drawn = 0;
inline constexpr int failed = 1;       // the drawing or the picture
inline constexpr int wrong_usage = 2;  // the arguments
}  // namespace cdl2svg_status

// The arguments after the program name. `own_console`: the program runs in
// a console window of its own, which closes the moment it ends (started
// from Explorer, a drawing dropped on it): it then waits for a key.
int run_cdl2svg(const std::vector<std::string_view>& args, bool own_console = false);
