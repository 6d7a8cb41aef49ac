// cdl2svg as a whole: the arguments, reading the drawing, writing the
// picture, and the one place where outcomes become messages and statuses.
#pragma once

#include <string_view>
#include <vector>

inline constexpr int status_drawn = 0;
inline constexpr int status_failed = 1;       // the drawing or the picture
inline constexpr int status_wrong_usage = 2;  // the arguments

// The arguments after the program name.
int run_cdl2svg(const std::vector<std::string_view>& args);
