// The programs' shared steps: arguments, readings, the check of an existing
// output, and every message and exit status.
#include "preview/preview_program.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "os/arguments.h"
#include "os/names.h"
#include "os/process.h"
#include "os/terminal.h"

namespace {

// The drawing's name for standard input, and how the caption and the
// messages call it.
constexpr std::string_view standard_input_name = "-";
constexpr std::string_view standard_input_text = "standard input";

// The output beside the drawing: its name with the program's extension.
std::string output_beside(std::string_view drawing, std::string_view extension) {
  const std::size_t folder = drawing.find_last_of(os::folder_ends);
  const std::size_t name = folder == std::string_view::npos ? 0 : folder + 1;
  const std::size_t dot = drawing.rfind('.');
  // A dot that starts the name ("..", ".cdl") makes no extension.
  if (dot != std::string_view::npos && dot > name && drawing.substr(name) != "..") drawing = drawing.substr(0, dot);
  return std::string(drawing) + std::string(extension);
}

bool ends_with_extension(std::string_view name, std::string_view extension) {
  if (name.size() <= extension.size()) return false;
  const std::string_view end = name.substr(name.size() - extension.size());
  return std::equal(end.begin(), end.end(), extension.begin(), extension.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
}

// Options come first: help alone, or the colour rule; "--" ends them, for
// a name that begins with "-". Two names are a drawing and its output when
// the second has the output's extension, names no file yet or names no
// regular file (a device); otherwise, and with more names, each is a
// drawing with its output beside it, as files dropped together on the
// program are.
preview_outcome take_arguments(const preview_program& program, const std::vector<std::string_view>& args,
                               std::vector<preview_run>& runs) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || (os::slash_asks_help && args[0] == "/?"))) {
    return preview_outcome::help_asked;
  }
  colour_rule rule = colour_rule::by_height;
  std::size_t first = 0;
  for (; first < args.size(); ++first) {
    const std::string_view a = args[first];
    if (a == standard_input_name) break;
    if (a == "--") {
      ++first;
      break;
    }
    if (program.colour_codes_option && (a == "--colour-codes" || a == "-c")) {
      rule = colour_rule::by_colour_code;
    } else if (a.starts_with("-")) {
      return preview_outcome::wrong_arguments;
    } else {
      break;
    }
  }
  const std::size_t names = args.size() - first;
  if (names == 0) return preview_outcome::wrong_arguments;
  if (first == 0 || args[first - 1] != "--") {
    // "-" names standard input as the drawing; every other name is a file.
    for (std::size_t k = first; k < args.size(); ++k) {
      if (args[k].starts_with("-") && (k > first || args[k] != standard_input_name)) {
        return preview_outcome::wrong_arguments;
      }
    }
  }
  const auto drawing_and_output = [&](std::string_view drawing, std::string_view output) {
    preview_run run;
    run.drawing = drawing;
    run.rule = rule;
    if (!output.empty()) {
      run.output = output;
    } else {
      run.output = output_beside(drawing, program.extension);
      run.output_named = false;
    }
    runs.push_back(std::move(run));
  };
  if (names == 2) {
    const std::string second(args[first + 1]);
    const std::optional<os::file_status> st = os::status_of_name(second);
    if (ends_with_extension(second, program.extension) || !os::name_exists(second) ||
        (st && st->kind != os::file_kind::regular)) {
      drawing_and_output(args[first], second);
      return preview_outcome::drawn;
    }
  }
  for (std::size_t k = first; k < args.size(); ++k) {
    // Standard input has no place for an output beside it, and a name
    // with the output's extension among several is an output misplaced.
    if (args[k] == standard_input_name || (names > 1 && ends_with_extension(args[k], program.extension))) {
      return preview_outcome::wrong_arguments;
    }
    drawing_and_output(args[k], {});
  }
  return preview_outcome::drawn;
}

bool leads_to(const std::string& name, os::handle h) {
  const std::optional<os::file_status> a = os::status_of_name(name), b = os::status_of(h);
  return a && b && a->identity == b->identity;
}

// An existing regular file under the output's name must be one the program
// could have written; a new name, a device or anything else the writing
// itself answers for.
bool may_write_over(const preview_program& program, const std::string& name) {
  const std::optional<os::file_status> st = os::status_of_name(name);
  if (!st || st->kind != os::file_kind::regular) return true;
  const os::file f = os::open_for_reading(name);
  if (!f.is_open()) return true;  // the writing tells why it cannot
  std::string head(own_output_look, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const os::read_result r = os::read_some(f.get(), head.data() + got, head.size() - got);
    if (r.failed || r.size == 0) break;
    got += r.size;
  }
  head.resize(got);
  return program.is_own_output(head);
}

preview_outcome draw(const preview_program& program, preview_run& run) {
  // Step 1: the drawing, opened once for every reading.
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
  drawing_source source(input, program.keeps_records, program.one_reading);
  if (program.one_reading) {
    // Its output is checked first, then made as the records are read and
    // checked: the output goes under its name only once it is whole, so a
    // malformed drawing leaves none behind all the same.
    if (leads_to(run.output, input)) return preview_outcome::output_is_drawing;
    if (!may_write_over(program, run.output)) return preview_outcome::output_not_own;
    return program.make(source, run, drawing_extents{});
  }

  // Step 2: the first reading checks every record and finds the extents,
  // so a malformed drawing leaves no output behind.
  checking_reading check;
  const preview_outcome o = read_into(source, check, run);
  if (o != preview_outcome::drawn) return o;
  if (leads_to(run.output, input)) return preview_outcome::output_is_drawing;
  if (!may_write_over(program, run.output)) return preview_outcome::output_not_own;

  // Step 3: the output, from as many more readings as it needs.
  return program.make(source, run, check.extents);
}

void say(os::handle stream, std::string_view text) { os::write_console(stream, text); }

// Every message and exit status of the program.
int report(const preview_program& program, preview_outcome outcome, const preview_run& run) {
  namespace status = preview_status;
  const std::string reason = os::error_text(run.error);
  const os::handle err = os::standard_error();
  const std::string drawing = run.drawing_text();
  const std::string name(program.name);
  switch (outcome) {
    case preview_outcome::drawn:
      // An output made beside the drawing is named, as nobody named it.
      if (!run.output_named) {
        const std::string text =
            "The " + std::string(program.output_word) + " " + run.output + " was written.\n";
        // A console shows the name through its own output, in any code page.
        const os::handle out = os::standard_output();
        if (os::is_terminal(out)) say(out, text);
        else if (!os::write_all(out, text.data(), text.size())) return status::failed;
      }
      return status::drawn;
    case preview_outcome::help_asked: {
      const std::string text = std::string(program.usage) + std::string(program.what_it_does);
      return os::write_all(os::standard_output(), text.data(), text.size()) ? status::drawn : status::failed;
    }
    case preview_outcome::wrong_arguments:
      say(err, program.usage);
      return status::wrong_usage;
    case preview_outcome::drawing_not_opened:
      say(err, name + ": cannot open " + drawing + ": " + reason + "\n");
      return status::failed;
    case preview_outcome::drawing_not_read:
      say(err, name + ": cannot read " + drawing + ": " + reason + "\n");
      return status::failed;
    case preview_outcome::drawing_not_kept:
      say(err, name + ": cannot keep " + drawing + " for its second reading: " + reason + "\n");
      return status::failed;
    case preview_outcome::drawing_malformed:
      say(err, name + ": " + drawing + ": line " + std::to_string(run.check.line) + ": " + fault_text(run.check) +
                   "\n");
      return status::failed;
    case preview_outcome::output_is_drawing:
      say(err, name + ": " + run.output + " is the drawing itself\n");
      return status::failed;
    case preview_outcome::output_not_own:
      say(err, name + ": " + run.output + " is " + std::string(program.not_own_text) +
                   ": it is left as it was, and nothing is written\n");
      return status::failed;
    case preview_outcome::output_not_written:
      say(err, name + ": cannot write " + run.output + ": " + reason + "\n");
      return status::failed;
  }
  return status::failed;
}

}  // namespace

std::string preview_run::drawing_text() const {
  return drawing == standard_input_name ? std::string(standard_input_text) : drawing;
}

// The caption names the drawing by its file name alone: the folders it was
// found in say nothing of the part, and an output made in another folder
// is the same output.
std::string preview_run::drawing_name() const {
  if (drawing == standard_input_name) return std::string(standard_input_text);
  const std::size_t slash = drawing.find_last_of(os::folder_ends);
  if (slash == std::string::npos || slash + 1 == drawing.size()) return drawing;
  return drawing.substr(slash + 1);
}

preview_outcome drawing_source::start(preview_run& run) {
  if (readings_++ == 0) {
    const std::optional<os::file_status> st = os::status_of(in_);
    if (once_ || (st && st->kind == os::file_kind::regular)) return preview_outcome::drawn;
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

os::read_result drawing_source::read(char* into, std::size_t n) {
  const bool from_copy = copy_.is_open() && !copying_;
  const os::read_result r = os::read_some(from_copy ? copy_.get() : in_, into, n);
  if (r.failed) error_ = os::last_error();
  if (copying_ && r.size > 0 && !copy_failed_ && !os::write_all(copy_.get(), into, r.size)) {
    copy_failed_ = true;
    copy_error_ = os::last_error();
  }
  return r;
}

preview_outcome read_into(drawing_source& source, chunk_reading& reading, preview_run& run) {
  preview_outcome o = source.start(run);
  if (o != preview_outcome::drawn) return o;
  reading_setup setup{std::min(os::usable_cores(), most_reading_threads)};
  if (source.keeps_records()) {
    if (source.first_reading()) {
      setup.keep = &source.kept();
    } else {
      setup.kept = &source.kept();
    }
  }
  const drawing_read r = read_drawing(source, reading, setup);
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

int run_preview(const preview_program& program, const std::vector<std::string_view>& args, bool own_console) {
  std::vector<preview_run> runs;
  int status = preview_status::drawn;
  const preview_outcome taken = take_arguments(program, args, runs);
  if (taken != preview_outcome::drawn) {
    status = report(program, taken, preview_run{});
  } else {
    // Each drawing on its own: one that fails stops none of the others.
    for (preview_run& run : runs) status = std::max(status, report(program, draw(program, run), run));
  }
  // A window of its own closes the moment the program ends: it stays until
  // a key is pressed, so that what was said can be read.
  if (own_console && os::is_terminal(os::standard_input()) && os::is_terminal(os::standard_output())) {
    say(os::standard_output(), "Press any key to close this window.");
    os::read_raw_key(os::standard_input());
  }
  return status;
}
