// cdl2html: writes a CDL drawing as one page that a web browser turns in 3D.
#include "preview/cdl2html.h"

#include <string>

#include "cdl/drawing_file.h"
#include "os/output_file.h"
#include "preview/depth_bands.h"
#include "preview/html_page.h"
#include "preview/preview_program.h"

namespace {

constexpr std::string_view usage =
    "usage: cdl2html DRAWING.cdl [PAGE.html]\n"
    "       cdl2html DRAWING.cdl DRAWING.cdl...\n";
constexpr std::string_view what_it_does =
    "Writes a CDL drawing as one HTML page that shows its tool path in 3D in a web browser,\n"
    "from disk, with no network: turn, zoom and pan it, step through it record by record,\n"
    "hide what lies outside a Z range and measure between its vertices. Without PAGE.html\n"
    "the page is written beside the drawing, under its name with .html for its extension,\n"
    "as for a drawing dropped on the program; so is each of several drawings. A drawing\n"
    "named - is read from standard input. An existing file that is no page of cdl2html is\n"
    "never written over.\n";

// The page streams, in one reading: its head, then each chunk's blocks as
// the reading joins them, so that no more than the chunks in flight are
// ever held, then the drawing's figures and the viewer's script.
preview_outcome make_page(drawing_source& source, preview_run& run, const drawing_extents&) {
  os::output_file file;
  if (!file.open(run.output, os::output_mode::replace)) {
    run.error = os::last_error();
    return preview_outcome::output_not_written;
  }
  const std::string name = run.drawing_name();
  drawing_file out(file.get());
  put_page_start(name, out);
  page_reading reading(out);
  const preview_outcome o = read_into(source, reading, run);
  if (o != preview_outcome::drawn) return o;  // the temporary page goes with the file
  const drawing_extents& extents = reading.extents();
  put_page_end(name, extents, depth_bands(extents.depths, extents.min_z, extents.max_z), out);
  if (out.finish() != os::write_outcome::ok || file.commit() != os::commit_outcome::ok) {
    run.error = os::last_error();
    return preview_outcome::output_not_written;
  }
  return preview_outcome::drawn;
}

}  // namespace

// A page of this version begins with page_head_start, which names the
// program; a page of an earlier one with its doctype and head, and the
// drawing's figures within its first bytes.
bool is_cdl2html_page(std::string_view head) {
  if (head.starts_with(page_head_start)) return true;
  const bool earlier = head.starts_with("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n") ||
                       head.starts_with("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"windows-1252\">\n");
  return earlier && head.find("<script type=\"application/json\" id=\"meta\">") != std::string_view::npos;
}

int run_cdl2html(const std::vector<std::string_view>& args, bool own_console) {
  static const preview_program program{
      "cdl2html", ".html", "page", usage, what_it_does, false, is_cdl2html_page, "no page of cdl2html", make_page,
      false, true};
  return run_preview(program, args, own_console);
}
