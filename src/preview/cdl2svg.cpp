// cdl2svg: draws the tool path of a CDL drawing as an SVG sheet of four views.
#include "preview/cdl2svg.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "cdl/drawing_file.h"
#include "os/arguments.h"
#include "os/file.h"
#include "os/names.h"
#include "os/output_file.h"
#include "os/process.h"
#include "os/terminal.h"
#include "preview/drawing_chunks.h"
#include "preview/picture_budget.h"
#include "preview/sheet.h"
#include "preview/svg_picture.h"
#include "preview/tool_path.h"

namespace {

constexpr std::string_view usage = "usage: cdl2svg [--colour-codes] DRAWING.cdl [PICTURE.svg]\n";
constexpr std::string_view what_it_does =
    "Draws the tool path of a CDL drawing as an SVG picture: an isometric view and the top,\n"
    "front and right side views, coloured by height or, with --colour-codes (-c), by the\n"
    "drawing's own colour codes. Without PICTURE.svg the picture is written beside the\n"
    "drawing, under its name with .svg for its extension, as for a drawing dropped on the\n"
    "program. A drawing named - is read from standard input.\n";
// The drawing's name for standard input, and how the caption and the
// messages call it.
constexpr std::string_view standard_input_name = "-";
constexpr std::string_view standard_input_text = "standard input";

enum class preview_outcome {
  drawn,
  help_asked,
  wrong_arguments,
  drawing_not_opened,
  drawing_not_read,
  drawing_not_kept,     // a pipe could not be copied for the second reading
  drawing_malformed,
  picture_is_drawing,   // the picture's name leads to the drawing file
  picture_not_written,
};

struct preview_run {
  std::string drawing, picture;  // the two names as given, or the picture's made beside the drawing
  bool picture_named = true;     // the picture's name was given
  colour_rule rule = colour_rule::by_height;
  record_check check;            // for drawing_malformed
  // The drawing's name in the caption and the messages.
  std::string drawing_text() const {
    return drawing == standard_input_name ? std::string(standard_input_text) : drawing;
  }
  int error = 0;                 // errno, for the failures of a file
};

// The picture beside the drawing: its name with .svg for its extension.
std::string picture_beside(std::string_view drawing) {
  const std::size_t folder = drawing.find_last_of(os::folder_ends);
  const std::size_t name = folder == std::string_view::npos ? 0 : folder + 1;
  const std::size_t dot = drawing.rfind('.');
  // A dot that starts the name ("..", ".cdl") makes no extension.
  if (dot != std::string_view::npos && dot > name && drawing.substr(name) != "..") drawing = drawing.substr(0, dot);
  return std::string(drawing) + ".svg";
}

// Options come first: help alone, or the colour rule; "--" ends them, for
// a name that begins with "-".
preview_outcome take_arguments(const std::vector<std::string_view>& args, preview_run& run) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || (os::slash_asks_help && args[0] == "/?"))) {
    return preview_outcome::help_asked;
  }
  std::size_t first = 0;
  for (; first < args.size(); ++first) {
    const std::string_view a = args[first];
    if (a == standard_input_name) break;
    if (a == "--") {
      ++first;
      break;
    }
    if (a == "--colour-codes" || a == "-c") {
      run.rule = colour_rule::by_colour_code;
    } else if (a.starts_with("-")) {
      return preview_outcome::wrong_arguments;
    } else {
      break;
    }
  }
  const std::size_t names = args.size() - first;
  if (names != 1 && names != 2) return preview_outcome::wrong_arguments;
  if (first == 0 || args[first - 1] != "--") {
    // "-" names standard input as the drawing; the picture is a file.
    if (args[first].starts_with("-") && args[first] != standard_input_name) return preview_outcome::wrong_arguments;
    if (names == 2 && args[first + 1].starts_with("-")) return preview_outcome::wrong_arguments;
  }
  run.drawing = args[first];
  if (names == 2) {
    run.picture = args[first + 1];
  } else {
    // Standard input has no place for a picture beside it.
    if (run.drawing == standard_input_name) return preview_outcome::wrong_arguments;
    run.picture = picture_beside(run.drawing);
    run.picture_named = false;
  }
  return preview_outcome::drawn;
}

// The drawing as it is read twice: a regular file is read from its start
// again; a pipe or a device, which can be read only once, is copied into a
// temporary file without a name as the first reading goes, and the second
// reading reads the copy. A copy that could not be written in full (a full
// temporary folder) fails the second reading, never a picture of part of
// the drawing.
class drawing_source : public byte_source {
 public:
  explicit drawing_source(os::handle h) : in_(h) {}

  // Before each reading: drawn, or why the drawing cannot be read again.
  preview_outcome start(preview_run& run) {
    if (readings_++ == 0) {
      const std::optional<os::file_status> st = os::status_of(in_);
      if (st && st->kind == os::file_kind::regular) return preview_outcome::drawn;
      copying_ = true;
      copy_ = os::open_scratch_file();
      if (copy_.is_open()) return preview_outcome::drawn;
      run.error = os::last_error();
      return preview_outcome::drawing_not_kept;
    }
    copying_ = false;
    if (copy_.is_open()) {
      if (copy_failed_) {
        run.error = copy_error_;
        return preview_outcome::drawing_not_kept;
      }
      if (!os::rewind(copy_.get())) {
        run.error = os::last_error();
        return preview_outcome::drawing_not_kept;
      }
      return preview_outcome::drawn;
    }
    if (!os::rewind(in_)) {
      run.error = os::last_error();
      return preview_outcome::drawing_not_read;
    }
    return preview_outcome::drawn;
  }

  os::read_result read(char* into, std::size_t n) override {
    const bool from_copy = copy_.is_open() && !copying_;
    const os::read_result r = os::read_some(from_copy ? copy_.get() : in_, into, n);
    if (r.failed) error_ = os::last_error();
    if (copying_ && r.size > 0 && !copy_failed_ && !os::write_all(copy_.get(), into, r.size)) {
      copy_failed_ = true;
      copy_error_ = os::last_error();
    }
    return r;
  }
  int error() const override { return error_; }
  // The copy could not be written: a full temporary folder.
  bool copy_failed() const { return copy_failed_; }

 private:
  os::handle in_;
  int readings_ = 0;
  bool copying_ = false;
  os::file copy_;  // of a drawing that can be read only once
  bool copy_failed_ = false;
  int copy_error_ = 0;
  int error_ = 0;
};

// One reading of the drawing from its start.
preview_outcome read_into(drawing_source& source, chunk_reading& reading, preview_run& run) {
  preview_outcome o = source.start(run);
  if (o != preview_outcome::drawn) return o;
  const drawing_read r = read_drawing(source, reading, {std::min(os::usable_cores(), most_reading_threads)});
  if (r.outcome == reading_outcome::read_failed) {
    run.error = r.error;
    return preview_outcome::drawing_not_read;
  }
  if (r.outcome == reading_outcome::malformed) {
    run.check = r.check;
    return preview_outcome::drawing_malformed;
  }
  return preview_outcome::drawn;
}

// The checking reading: every record checked, the extents and lengths of
// the chunks joined.
class checking : public chunk_reading {
 public:
  struct chunk : chunk_sink {
    void take(const line_segment& s) override { extents.take(s); }
    drawing_extents extents;
  };
  std::unique_ptr<chunk_sink> new_chunk(std::uint64_t) override { return std::make_unique<chunk>(); }
  void join(chunk_sink& c) override { extents.join(static_cast<chunk&>(c).extents); }
  drawing_extents extents;
};

// The drawing reading: each chunk drawn on the picture's grid, and joined.
class drawing : public chunk_reading {
 public:
  explicit drawing(tool_paths& paths) : paths_(paths) {}
  std::unique_ptr<chunk_sink> new_chunk(std::uint64_t index) override { return paths_.new_chunk(index); }
  void join(chunk_sink& c) override { paths_.join(static_cast<chunk_paths&>(c)); }

 private:
  tool_paths& paths_;
};

// The caption names the drawing by its file name alone: the folders it was
// found in say nothing of the part, and a picture made in another folder
// is the same picture.
std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.find_last_of(os::folder_ends);
  if (slash == std::string_view::npos || slash + 1 == path.size()) return path;
  return path.substr(slash + 1);
}

bool leads_to(const std::string& name, os::handle h) {
  const std::optional<os::file_status> a = os::status_of_name(name), b = os::status_of(h);
  return a && b && a->identity == b->identity;
}

preview_outcome draw(preview_run& run) {
  // Step 1: the drawing, opened once for both readings.
  os::file opened;
  os::handle input = os::standard_input();
  if (run.drawing != standard_input_name) {
    opened = os::open_for_reading(run.drawing);
    if (!opened.is_open()) {
      run.error = os::last_error();
      return preview_outcome::drawing_not_opened;
    }
    input = opened.get();
  }
  drawing_source source(input);

  // Step 2: the first reading checks every record and finds the extents,
  // so a malformed drawing leaves no picture behind.
  checking check;
  preview_outcome o = read_into(source, check, run);
  if (o != preview_outcome::drawn) return o;
  if (leads_to(run.picture, input)) return preview_outcome::picture_is_drawing;
  const drawing_extents& extents = check.extents;
  const sheet_layout layout = lay_out_sheet(extents);

  // Step 3: the second reading draws, on the finest grid that the first
  // reading's figures leave within the budget; the picture goes to a
  // coarser grid as it is drawn if the drawing needs it.
  const path_budget budget;
  tool_paths paths(layout, extents, run.rule, first_level(extents, layout, style_count(run.rule), budget), budget);
  drawing draw_reading(paths);
  if ((o = read_into(source, draw_reading, run)) != preview_outcome::drawn) return o;

  // Step 4: the picture, complete, under its name.
  os::output_file file;
  if (!file.open(run.picture, os::output_mode::replace)) {
    run.error = os::last_error();
    return preview_outcome::picture_not_written;
  }
  const std::string name = run.drawing == standard_input_name ? std::string(standard_input_text)
                                                              : std::string(file_name_of(run.drawing));
  drawing_file out(file.get());
  write_svg({name, extents, layout, paths, run.rule}, out);
  if (out.finish() != os::write_outcome::ok) {
    run.error = os::last_error();
    return preview_outcome::picture_not_written;
  }
  if (file.commit() != os::commit_outcome::ok) {
    run.error = os::last_error();
    return preview_outcome::picture_not_written;
  }
  return preview_outcome::drawn;
}

void say(os::handle stream, std::string_view text) { os::write_console(stream, text); }

// Every message and exit status of the program.
int report(preview_outcome outcome, const preview_run& run) {
  namespace status = cdl2svg_status;
  const std::string reason = os::error_text(run.error);
  const os::handle err = os::standard_error();
  const std::string drawing = run.drawing_text();
  switch (outcome) {
    case preview_outcome::drawn:
      // A picture made beside the drawing is named, as nobody named it.
      if (!run.picture_named) {
        const std::string text = "The picture " + run.picture + " was written.\n";
        // A console shows the name through its own output, in any code page.
        const os::handle out = os::standard_output();
        if (os::is_terminal(out)) say(out, text);
        else if (!os::write_all(out, text.data(), text.size())) return status::failed;
      }
      return status::drawn;
    case preview_outcome::help_asked: {
      const std::string text = std::string(usage) + std::string(what_it_does);
      return os::write_all(os::standard_output(), text.data(), text.size()) ? status::drawn : status::failed;
    }
    case preview_outcome::wrong_arguments:
      say(err, usage);
      return status::wrong_usage;
    case preview_outcome::drawing_not_opened:
      say(err, "cdl2svg: cannot open " + drawing + ": " + reason + "\n");
      return status::failed;
    case preview_outcome::drawing_not_read:
      say(err, "cdl2svg: cannot read " + drawing + ": " + reason + "\n");
      return status::failed;
    case preview_outcome::drawing_not_kept:
      say(err, "cdl2svg: cannot keep " + drawing + " for its second reading: " + reason + "\n");
      return status::failed;
    case preview_outcome::drawing_malformed:
      say(err, "cdl2svg: " + drawing + ": line " + std::to_string(run.check.line) + ": " + fault_text(run.check) +
                   "\n");
      return status::failed;
    case preview_outcome::picture_is_drawing:
      say(err, "cdl2svg: " + run.picture + " is the drawing itself\n");
      return status::failed;
    case preview_outcome::picture_not_written:
      say(err, "cdl2svg: cannot write " + run.picture + ": " + reason + "\n");
      return status::failed;
  }
  return status::failed;
}

}  // namespace

int run_cdl2svg(const std::vector<std::string_view>& args, bool own_console) {
  preview_run run;
  preview_outcome outcome = take_arguments(args, run);
  if (outcome == preview_outcome::drawn) outcome = draw(run);
  const int status = report(outcome, run);
  // A window of its own closes the moment the program ends: it stays until
  // a key is pressed, so that what was said can be read.
  if (own_console && os::is_terminal(os::standard_input()) && os::is_terminal(os::standard_output())) {
    say(os::standard_output(), "Press any key to close this window.");
    os::read_raw_key(os::standard_input());
  }
  return status;
}
