// cdl2svg: draws the tool path of a CDL drawing as an SVG sheet of four views.
#include "preview/cdl2svg.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "preview/drawing_reader.h"
#include "preview/picture_file.h"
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
constexpr std::size_t copy_block = 1 << 16;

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

// An open file; closed whatever the path.
class open_file {
 public:
  explicit open_file(int fd) : fd_(fd) {}
  ~open_file() {
    if (fd_ >= 0) ::close(fd_);
  }
  open_file(const open_file&) = delete;
  open_file& operator=(const open_file&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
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

bool leads_to(const std::string& name, int fd) {
  struct stat a, b;
  return ::stat(name.c_str(), &a) == 0 && ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool is_regular(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// A pipe or a device is read once: its bytes are copied into a temporary
// file, removed at once, which is then read twice like any drawing.
preview_outcome keep_for_rereading(int in, int& kept, preview_run& run) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/cdl2svg.XXXXXX";
  kept = ::mkostemp(name.data(), O_CLOEXEC);
  if (kept < 0) {
    run.error = errno;
    return preview_outcome::drawing_not_kept;
  }
  ::unlink(name.c_str());
  std::vector<char> block(copy_block);
  for (;;) {
    const ssize_t n = ::read(in, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      run.error = errno;
      return preview_outcome::drawing_not_read;
    }
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(kept, block.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        run.error = w < 0 ? errno : EIO;
        return preview_outcome::drawing_not_kept;
      }
      done += w;
    }
  }
  return preview_outcome::drawn;
}

// One reading of the drawing from its start into `sink`.
preview_outcome read_into(int fd, record_sink& sink, preview_run& run, std::uint64_t& records) {
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    run.error = errno;
    return preview_outcome::drawing_not_read;
  }
  const drawing_read r = read_drawing_file(fd, sink);
  records = r.records;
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

preview_outcome draw(preview_run& run) {
  // Step 1: the drawing, as a file that can be read twice.
  open_file input(::open(run.drawing.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (input.fd() < 0) {
    run.error = errno;
    return preview_outcome::drawing_not_opened;
  }
  int kept_fd = -1;
  preview_outcome o = preview_outcome::drawn;
  if (!is_regular(input.fd())) o = keep_for_rereading(input.fd(), kept_fd, run);
  open_file kept(kept_fd);
  if (o != preview_outcome::drawn) return o;
  const int fd = kept.fd() >= 0 ? kept.fd() : input.fd();

  // Step 2: the first reading checks every record and finds the extents,
  // so a malformed drawing leaves no picture behind.
  drawing_extents extents;
  std::uint64_t records = 0;
  if ((o = read_into(fd, extents, run, records)) != preview_outcome::drawn) return o;
  if (leads_to(run.picture, input.fd())) return preview_outcome::picture_is_drawing;
  const sheet_layout layout = lay_out_sheet(extents);

  // Step 3: the second reading draws, on the finest grid that keeps the
  // picture within its budget; a drawing too dense for it is drawn again
  // on a grid twice as coarse.
  std::unique_ptr<tool_paths> paths;
  for (double cell = finest_cell;; cell *= 2) {
    paths = std::make_unique<tool_paths>(layout, extents, run.rule, cell);
    if ((o = read_into(fd, *paths, run, records)) != preview_outcome::drawn) return o;
    if (!paths->over_budget()) break;
  }
  paths->finish();

  // Step 4: the picture, complete, under its name.
  picture_file file;
  if (file.open(run.picture) != file_outcome::ok) {
    run.error = file.error();
    return preview_outcome::picture_not_written;
  }
  picture_output out;
  out.fd = file.fd();
  write_svg({run.drawing, extents, layout, *paths, run.rule}, out);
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
