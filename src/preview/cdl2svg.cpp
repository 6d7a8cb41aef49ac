// cdl2svg: draws the wireframe of a CDL drawing as an SVG picture.
#include "preview/cdl2svg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "preview/drawing_reader.h"
#include "preview/picture_file.h"
#include "preview/svg_picture.h"
#include "preview/wireframe.h"

namespace {

constexpr std::string_view usage = "usage: cdl2svg DRAWING.cdl PICTURE.svg\n";
constexpr std::string_view what_it_does =
    "Draws the wireframe of a CDL drawing as an SVG picture in an isometric view.\n";

enum class preview_outcome {
  drawn,
  help_asked,
  wrong_arguments,
  drawing_not_opened,
  drawing_not_read,
  drawing_malformed,
  picture_is_drawing,   // the picture's name leads to the drawing file
  picture_not_written,
};

struct preview_run {
  std::string drawing, picture;  // the two names as given
  record_check check;            // for drawing_malformed
  int error = 0;                 // errno, for the failures of a file
};

// The open drawing file; closed whatever the path.
class drawing_input {
 public:
  explicit drawing_input(const std::string& name)
      : fd_(::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)) {}
  ~drawing_input() {
    if (fd_ >= 0) ::close(fd_);
  }
  drawing_input(const drawing_input&) = delete;
  drawing_input& operator=(const drawing_input&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Options are only asked for help; "--" ends them, for a name that begins
// with "-".
preview_outcome take_arguments(const std::vector<std::string_view>& args, preview_run& run) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return preview_outcome::help_asked;
  std::size_t first = 0;
  if (!args.empty() && args[0] == "--") {
    first = 1;
  } else {
    for (std::string_view a : args) {
      if (a.starts_with("-")) return preview_outcome::wrong_arguments;
    }
  }
  if (args.size() - first != 2) return preview_outcome::wrong_arguments;
  run.drawing = args[first];
  run.picture = args[first + 1];
  return preview_outcome::drawn;
}

bool leads_to(const std::string& name, int fd) {
  struct stat a, b;
  return ::stat(name.c_str(), &a) == 0 && ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

preview_outcome draw(preview_run& run) {
  // Step 1: the whole drawing is read and checked before the picture is
  // opened, so a malformed drawing leaves no picture behind.
  drawing_input input(run.drawing);
  if (input.fd() < 0) {
    run.error = errno;
    return preview_outcome::drawing_not_opened;
  }
  wireframe w;
  const drawing_read r = read_drawing_file(input.fd(), w);
  if (r.outcome == reading_outcome::read_failed) {
    run.error = r.error;
    return preview_outcome::drawing_not_read;
  }
  if (r.outcome == reading_outcome::malformed) {
    run.check = r.check;
    return preview_outcome::drawing_malformed;
  }
  if (leads_to(run.picture, input.fd())) return preview_outcome::picture_is_drawing;

  // Step 2: the picture, complete, under its name.
  picture_file file;
  if (file.open(run.picture) != file_outcome::ok) {
    run.error = file.error();
    return preview_outcome::picture_not_written;
  }
  picture_output out;
  out.fd = file.fd();
  write_svg(w, out);
  if (flush_output(out) != write_outcome::written) {
    run.error = out.error;
    return preview_outcome::picture_not_written;
  }
  if (file.commit() != file_outcome::ok) {
    run.error = file.error();
    return preview_outcome::picture_not_written;
  }
  return preview_outcome::drawn;
}

std::string fault_text(const record_check& c) {
  const std::string field = std::to_string(c.field);
  switch (c.fault) {
    case record_fault::none:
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
  const std::string reason = std::strerror(run.error);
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
