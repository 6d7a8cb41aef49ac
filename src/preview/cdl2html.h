// cdl2html as a whole: the arguments, reading the drawing and writing its
// page, with the messages and statuses of preview_program.h.
#pragma once

#include <string_view>
#include <vector>

// The arguments after the program name. `own_console`: the program runs in
// a console window of its own (a drawing dropped on it): it then waits for
// a key.
int run_cdl2html(const std::vector<std::string_view>& args, bool own_console = false);

// The first bytes of a file begin as a page that cdl2html writes.
bool is_cdl2html_page(std::string_view head);
