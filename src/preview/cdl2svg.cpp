// cdl2svg: draws the tool path of a CDL drawing as an SVG sheet of four views.
#include "preview/cdl2svg.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "os/file.h"
#include "os/output_file.h"
#include "preview/drawing_reader.h"
#include "preview/sheet.h"
#include "preview/svg_picture.h"
#include "preview/tool_path.h"

namespace {

constexpr std::string_view usage = "usage: cdl2svg [--colour-codes] DRAWING.cdl PICTURE.svg\n";
constexpr std::string_view what_it_does =
    "Draws the tool path of a CDL drawing as an SVG picture: an isometric view and the top,\n"
    "front and right side views, coloured by height or, with --colour-codes (-c), by the\n"
    "drawing's own colour codes.\n";
// The finest grid, in pixels: a quarter pixel is finer than any screen shows.
constexpr double finest_cell = 0.25;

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
  std::string drawing, picture;  // the two names as given
  colour_rule rule = colour_rule::by_height;
  record_check check;            // for drawing_malformed
  int error = 0;                 // errno, for the failures of a file
};

// Options come first: help alone, or the colour rule; "--" ends them, for
// a name that begins with "-".
preview_outcome take_arguments(const std::vector<std::string_view>& args, preview_run& run) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return preview_outcome::help_asked;
  std::size_t first = 0;
  for (; first < args.size(); ++first) {
    const std::string_view a = args[first];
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
  if (args.size() - first != 2) return preview_outcome::wrong_arguments;
  if (first == 0 || args[first - 1] != "--") {
    for (std::size_t k = first; k < args.size(); ++k) {
      if (args[k].starts_with("-")) return preview_outcome::wrong_arguments;
    }
  }
  run.drawing = args[first];
  run.picture = args[first + 1];
  return preview_outcome::drawn;
}

// The drawing as it is read twice: a regular file is read from its start
// again; a pipe or a device, which can be read only once, is copied into a
// temporary file on the first reading, removed when it is closed.
class drawing_source : public byte_source {
 public:
  explicit drawing_source(os::handle h) : in_(h) {}

  // Before each reading. False when the source cannot be read again.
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

// One reading of the drawing from its start into `sink`.
preview_outcome read_into(drawing_source& source, record_sink& sink, preview_run& run) {
  preview_outcome o = source.start(run);
  if (o != preview_outcome::drawn) return o;
  const drawing_read r = read_drawing(source, sink);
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

// The caption names the drawing by its file name alone: the folders it was
// found in say nothing of the part, and a picture made in another folder
// is the same picture.
std::string_view file_name_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == path.size()) return path;
  return path.substr(slash + 1);
}

bool leads_to(const std::string& name, os::handle h) {
  const std::optional<os::file_status> a = os::status_of_name(name), b = os::status_of(h);
  return a && b && a->identity == b->identity;
}

preview_outcome draw(preview_run& run) {
  // Step 1: the drawing, opened once for both readings.
  const os::file input = os::open_for_reading(run.drawing);
  if (!input.is_open()) {
    run.error = os::last_error();
    return preview_outcome::drawing_not_opened;
  }
  drawing_source source(input.get());

  // Step 2: the first reading checks every record and finds the extents,
  // so a malformed drawing leaves no picture behind.
  drawing_extents extents;
  preview_outcome o = read_into(source, extents, run);
  if (o != preview_outcome::drawn) return o;
  if (leads_to(run.picture, input.get())) return preview_outcome::picture_is_drawing;
  const sheet_layout layout = lay_out_sheet(extents);

  // Step 3: the second reading draws, on the finest grid that keeps the
  // picture within its budget; a drawing too dense for it is drawn again
  // on a grid twice as coarse.
  std::unique_ptr<tool_paths> paths;
  for (double cell = finest_cell;; cell *= 2) {
    paths = std::make_unique<tool_paths>(layout, extents, run.rule, cell);
    if ((o = read_into(source, *paths, run)) != preview_outcome::drawn) return o;
    if (!paths->over_budget()) break;
  }
  paths->finish();

  // Step 4: the picture, complete, under its name.
  os::output_file file;
  if (!file.open(run.picture, os::output_mode::replace)) {
    run.error = os::last_error();
    return preview_outcome::picture_not_written;
  }
  picture_output out;
  out.file = file.get();
  write_svg({file_name_of(run.drawing), extents, layout, *paths, run.rule}, out);
  if (flush_output(out) != os::write_outcome::ok) {
    run.error = out.error;
    return preview_outcome::picture_not_written;
  }
  if (file.commit() != os::commit_outcome::ok) {
    run.error = os::last_error();
    return preview_outcome::picture_not_written;
  }
  return preview_outcome::drawn;
}

std::string fault_text(const record_check& c) {
  const std::string field = std::to_string(c.field);
  switch (c.fault) {
    case record_fault::none:
    case record_fault::sink_stopped:
      break;
    case record_fault::empty_drawing:
      return "the drawing is empty, without its VIEW record";
    case record_fault::not_view_record:
      return "not the VIEW record \"VIEW 1,1,0,0,0,1,0,0,0,1\"";
    case record_fault::second_view_record:
      return "a second VIEW record";
    case record_fault::unknown_record:
      return "not a LINE record";
    case record_fault::missing_fields:
      return "a LINE record of " + field + " fields, not 9";
    case record_fault::extra_fields:
      return "a LINE record of more than 9 fields";
    case record_fault::not_a_coordinate:
      return "field " + field + " is not a coordinate";
    case record_fault::coordinate_out_of_range:
      return "field " + field + " is too large for a coordinate";
    case record_fault::not_a_colour_code:
      return "field 7 is not a colour code, 10 or 5";
    case record_fault::not_one:
      return "field " + field + " is not 1";
    case record_fault::line_too_long:
      return "a line longer than any record";
    case record_fault::no_line_end:
      return "the last line is cut off before its line end";
  }
  return "a malformed record";
}

void say(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

// Every message and exit status of the program.
int report(preview_outcome outcome, const preview_run& run) {
  const std::string reason = os::error_text(run.error);
  switch (outcome) {
    case preview_outcome::drawn:
      return status_drawn;
    case preview_outcome::help_asked:
      say(stdout, usage);
      say(stdout, what_it_does);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? status_drawn : status_failed;
    case preview_outcome::wrong_arguments:
      say(stderr, usage);
      return status_wrong_usage;
    case preview_outcome::drawing_not_opened:
      say(stderr, "cdl2svg: cannot open " + run.drawing + ": " + reason + "\n");
      return status_failed;
    case preview_outcome::drawing_not_read:
      say(stderr, "cdl2svg: cannot read " + run.drawing + ": " + reason + "\n");
      return status_failed;
    case preview_outcome::drawing_not_kept:
      say(stderr, "cdl2svg: cannot keep " + run.drawing + " for its second reading: " + reason + "\n");
      return status_failed;
    case preview_outcome::drawing_malformed:
      say(stderr, "cdl2svg: " + run.drawing + ": line " + std::to_string(run.check.line) + ": " +
                      fault_text(run.check) + "\n");
      return status_failed;
    case preview_outcome::picture_is_drawing:
      say(stderr, "cdl2svg: " + run.picture + " is the drawing itself\n");
      return status_failed;
    case preview_outcome::picture_not_written:
      say(stderr, "cdl2svg: cannot write " + run.picture + ": " + reason + "\n");
      return status_failed;
  }
  return status_failed;
}

}  // namespace

int run_cdl2svg(const std::vector<std::string_view>& args) {
  preview_run run;
  preview_outcome outcome = take_arguments(args, run);
  if (outcome == preview_outcome::drawn) outcome = draw(run);
  return report(outcome, run);
}
