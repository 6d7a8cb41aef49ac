// cdl2svg: draws the tool path of a CDL drawing as an SVG sheet of four views.
#include "preview/cdl2svg.h"

#include <memory>
#include <string>

#include "cdl/output_buffer.h"
#include "os/output_file.h"
#include "preview/picture_budget.h"
#include "preview/preview_program.h"
#include "preview/sheet.h"
#include "preview/svg_picture.h"
#include "preview/tool_path.h"

namespace {

constexpr std::string_view usage =
    "usage: cdl2svg [--colour-codes] DRAWING.cdl [PICTURE.svg]\n"
    "       cdl2svg [--colour-codes] DRAWING.cdl DRAWING.cdl...\n";
constexpr std::string_view what_it_does =
    "Draws the tool path of a CDL drawing as an SVG picture: an isometric view and the top,\n"
    "front and right side views, coloured by height or, with --colour-codes (-c), by the\n"
    "drawing's own colour codes. Without PICTURE.svg the picture is written beside the\n"
    "drawing, under its name with .svg for its extension, as for a drawing dropped on the\n"
    "program; so is each of several drawings. A drawing named - is read from standard input.\n"
    "An existing file that is no SVG picture is never written over.\n";

// The drawing reading: each chunk drawn on the picture's grid, and joined.
class drawing : public chunk_reading {
 public:
  explicit drawing(tool_paths& paths) : paths_(paths) {}
  std::unique_ptr<chunk_sink> new_chunk(std::uint64_t index) override { return paths_.new_chunk(index); }
  void join(chunk_sink& c) override { paths_.join(static_cast<chunk_paths&>(c)); }

 private:
  tool_paths& paths_;
};

// The reading that inks the views that turned raster from the records.
class inking : public chunk_reading {
 public:
  explicit inking(tool_paths& paths) : paths_(paths) {}
  std::unique_ptr<chunk_sink> new_chunk(std::uint64_t) override { return paths_.new_inking_chunk(); }
  void join(chunk_sink&) override {}

 private:
  tool_paths& paths_;
};

preview_outcome make_picture(drawing_source& source, preview_run& run, const drawing_extents& extents) {
  const sheet_layout layout = lay_out_sheet(extents);
  // The second reading draws, on the finest grid that the first reading's
  // figures leave within the budget; the picture goes to a coarser grid as
  // it is drawn if the drawing needs it.
  const path_budget budget;
  const int styles = style_count(run.rule, depth_bands(extents.depths, extents.min_z, extents.max_z));
  tool_paths paths(layout, extents, run.rule, first_level(extents, layout, styles, budget), budget);
  drawing draw_reading(paths);
  preview_outcome o = read_into(source, draw_reading, run);
  if (o != preview_outcome::drawn) return o;
  // A view that became a raster as it was drawn holds the merged segments
  // of what came before: a third reading inks it from the records.
  if (paths.turned_raster()) {
    paths.blank_turned_rasters();
    inking ink_reading(paths);
    if ((o = read_into(source, ink_reading, run)) != preview_outcome::drawn) return o;
  }

  // The picture, complete, under its name.
  os::output_file file;
  if (!file.open(run.output, os::output_mode::replace)) {
    run.error = os::last_error();
    return preview_outcome::output_not_written;
  }
  const std::string name = run.drawing_name();
  output_buffer out(file.get());
  write_svg({name, extents, layout, paths, run.rule}, out);
  if (out.finish() != os::write_outcome::ok || file.commit() != os::commit_outcome::ok) {
    run.error = os::last_error();
    return preview_outcome::output_not_written;
  }
  return preview_outcome::drawn;
}

}  // namespace

// What cdl2svg writes begins with the XML declaration and its svg element:
// a file whose first element is svg, after an XML declaration, comments
// and a document type, if any.
bool is_svg_picture(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  const auto skip_blanks = [&] {
    while (!head.empty() && (head[0] == ' ' || head[0] == '\t' || head[0] == '\r' || head[0] == '\n')) {
      head.remove_prefix(1);
    }
  };
  // Skips what starts with `open` up to the end of `close`; false when it
  // does not end within the bytes looked at.
  const auto skip = [&](std::string_view open, std::string_view close) {
    if (!head.starts_with(open)) return true;
    const std::size_t end = head.find(close, open.size());
    if (end == std::string_view::npos) return false;
    head.remove_prefix(end + close.size());
    return true;
  };
  skip_blanks();
  if (!skip("<?xml", "?>")) return false;
  for (;;) {
    skip_blanks();
    if (head.starts_with("<!--")) {
      if (!skip("<!--", "-->")) return false;
    } else if (head.starts_with("<!DOCTYPE")) {
      if (!skip("<!DOCTYPE", ">")) return false;
    } else {
      break;
    }
  }
  return head.starts_with("<svg") && head.size() > 4 &&
         (head[4] == ' ' || head[4] == '>' || head[4] == '/' || head[4] == '\n' || head[4] == '\t' || head[4] == '\r');
}

int run_cdl2svg(const std::vector<std::string_view>& args, bool own_console) {
  static const preview_program program{
      "cdl2svg", ".svg", "picture", usage, what_it_does, true, is_svg_picture, "no SVG picture", make_picture, true};
  return run_preview(program, args, own_console);
}
