// cdl2svg as a whole: the arguments, reading the drawing, writing the
// picture, and the one place where outcomes become messages and statuses.
#pragma once

#include <string_view>
#include <vector>

// The arguments after the program name. `own_console`: the program runs in
// a console window of its own, which closes the moment it ends (started
// from Explorer, a drawing dropped on it): it then waits for a key.
int run_cdl2svg(const std::vector<std::string_view>& args, bool own_console = false);

// The first bytes of a file begin as an SVG picture: its first element is
// svg, after an XML declaration, comments and a document type, if any.
bool is_svg_picture(std::string_view head);
