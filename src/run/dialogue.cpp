// One run of the converter: the dialogue, opening and closing both files,
// and the one place where outcomes become messages and exit statuses.
#include "run/dialogue.h"

#include <exception>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "cdl/drawing_file.h"
#include "os/file.h"
#include "os/output_file.h"
#include "os/terminal.h"
#include "run/answer_key.h"
#include "run/parallel_convert.h"

namespace {

constexpr std::string_view banner =
    "\n"
    "Conversion program for nc to cdl file (3d only), ver 2.0\n"
    "***** NC tool path to CDL wireframe drawing *****\n";

enum class run_outcome {
  completed,
  no_name,             // the input ended before a name was read
  nc_not_opened,       // "Can't open file" with the NC file name
  overwrite_refused,
  drawing_not_opened,  // "Can't open file" with the drawing file name
  nc_read_failed,
  drawing_failed,      // a write or the close of the drawing file failed
  drawing_not_as_seen, // "Can't open file" after the conversion: the name leads elsewhere now
  drawing_kept,        // the copy over the old drawing failed; the new one is whole elsewhere
  copy_left,           // the drawing is replaced; a copy of it made for safety could not be removed
};

// Opens the NC file for reading and tells what it is; a directory opens
// but cannot be read.
os::file open_nc_file(const std::string& f, os::file_identity& id) {
  os::file ff = os::open_for_reading(f);
  if (!ff.is_open()) return ff;
  const std::optional<os::file_status> st = os::status_of(ff.get());
  if (!st || st->kind == os::file_kind::directory) return {};
  id = st->identity;
  return ff;
}

// Whether the name leads to the NC file itself (another spelling, a link).
bool is_nc_file(const std::string& g, const os::file_identity& nc) {
  const std::optional<os::file_status> st = os::status_of_name(g);
  return st && st->identity == nc;
}

run_outcome convert_files(console& con, const console_word& f, const console_word& g_word, bool& converting,
                          std::string& kept, bool& old_emptied, std::string& old_kept) {
  os::file_identity nc;
  os::file ff = f.cut ? os::file{} : open_nc_file(f.text, nc);
  if (!ff.is_open()) return run_outcome::nc_not_opened;
  if (g_word.cut) return run_outcome::drawing_not_opened;
  const std::string& g = g_word.text;

  if (is_nc_file(g, nc)) return run_outcome::drawing_not_opened;
  // Anything under the name is asked about, a link pointing nowhere
  // included: nothing is silently written through. The name's folder is
  // held from this look on, and only what was seen here is replaced.
  os::output_file out;
  const bool confirmed = out.look(g);
  if (confirmed) {
    // "exits" is the operator's text as it stands, word for word: not to be mended.
    con.say("File already exits! Overwrite it?(y/n):");
    answer_key overw = read_answer_key(con);
    con.say(overw.echo);
    con.say("\n");
    if (!confirms_overwrite(overw)) return run_outcome::overwrite_refused;
  }

  // A confirmed drawing is replaced only by a complete one; a name that
  // was free must still be free, as a file that appeared meanwhile was
  // never confirmed.
  if (!out.open(confirmed ? os::output_mode::replace : os::output_mode::create_new))
    return run_outcome::drawing_not_opened;
  drawing_file gg(out.get());
  con.say("Processing.....");
  converting = true;

  // Memory or a thread refused on a thread of the conversion cannot be
  // handed back here: the run ends at once, as a drawing not written in
  // full, with the temporary file removed.
  const std::terminate_handler before = std::set_terminate([] { os::end_program_now(exit_status::drawing_failed); });
  struct handler_back {
    std::terminate_handler h;
    ~handler_back() { std::set_terminate(h); }
  } back{before};
  switch (convert_in_parallel(ff.get(), gg, default_parallel_settings())) {
    case conversion_outcome::read_failed:
      return run_outcome::nc_read_failed;
    case conversion_outcome::write_failed:
      return run_outcome::drawing_failed;
    case conversion_outcome::completed:
      break;
  }
  if (gg.finish() != os::write_outcome::ok) return run_outcome::drawing_failed;
  switch (out.commit()) {
    case os::commit_outcome::ok:
      return run_outcome::completed;
    case os::commit_outcome::name_taken:
      return run_outcome::drawing_not_opened;
    case os::commit_outcome::not_as_seen:
      return run_outcome::drawing_not_as_seen;
    case os::commit_outcome::kept:
      kept = out.kept_name();
      old_emptied = out.old_emptied();
      // A move that failed midway left the old drawing whole: under its
      // name (told as "g"), or under the name it was moved to.
      if (out.old_whole()) old_kept = out.old_kept_name().empty() ? g : out.old_kept_name();
      return run_outcome::drawing_kept;
    case os::commit_outcome::copy_left:
      kept = out.kept_name();
      return run_outcome::copy_left;
    case os::commit_outcome::failed:
      break;
  }
  return run_outcome::drawing_failed;
}

// The one message of the program and every exit status.
int report(console& con, run_outcome outcome, const std::string& f, const std::string& g,
           const std::string& kept = {}, bool old_emptied = true, const std::string& old_kept = {}) {
  switch (outcome) {
    case run_outcome::completed:
      return exit_status::completed;
    case run_outcome::nc_not_opened:
      con.say("Can't open file " + f + "\n");
      return exit_status::failed;
    case run_outcome::drawing_not_opened:
      con.say("Can't open file " + g + "\n");
      return exit_status::failed;
    case run_outcome::no_name:
    case run_outcome::overwrite_refused:
    case run_outcome::nc_read_failed:
      return exit_status::failed;
    case run_outcome::drawing_failed:
      return exit_status::drawing_failed;
    case run_outcome::drawing_not_as_seen:
      con.say("Can't open file " + g + "\n");
      return exit_status::drawing_failed;
    case run_outcome::drawing_kept: {
      // The one line on the error stream: the console's text stays as
      // for any drawing not written in full. It says where the new
      // drawing is and what the old file holds now.
      const std::string line = "nc2cdl: " + g + " could not be written in full; the new drawing is whole in " + kept +
                               (!old_kept.empty() ? "; the old drawing is whole in " + old_kept + "\n"
                                : old_emptied    ? "; " + g + " is now empty\n"
                                                 : "; " + g + " now holds parts of both drawings and is no drawing\n");
      // Through the console's own output where it is one, so that the
      // names show in their letters.
      os::write_console(os::standard_error(), line);
      return exit_status::drawing_failed;
    }
    case run_outcome::copy_left:
      // The drawing is what was asked for; the operator is told of the
      // file left beside it.
      os::write_console(os::standard_error(),
                        "nc2cdl: " + g + " holds the new drawing; a copy of it made on the way is left in " + kept + "\n");
      return exit_status::completed;
  }
  return exit_status::failed;
}

// Greets the operator, asks for both names, converts. `converting` is
// set once the conversion has begun.
int converse(console& con, bool& converting, run_ending& ending) {
  con.say(banner);
  con.say("Input file name: ");
  std::optional<console_word> f = con.read_word();
  if (!f) return report(con, run_outcome::no_name, {}, {});
  con.say("Input new file name: ");
  std::optional<console_word> g = con.read_word();
  if (!g) return report(con, run_outcome::no_name, f->text, {});
  // A name typed on the line of the first one is shown where it is taken,
  // so that the question that may follow is seen to be about it.
  if (g->typed_before && os::is_terminal(con.input())) con.say(g->text + "\n");
  std::string kept;
  bool old_emptied = true;
  std::string old_kept;
  const run_outcome outcome = convert_files(con, *f, *g, converting, kept, old_emptied, old_kept);
  ending = {g->text, outcome == run_outcome::completed};
  return report(con, outcome, f->text, g->text, kept, old_emptied, old_kept);
}

}  // namespace

// Memory or a thread refused anywhere in the run ends it with its status:
// before "Processing....." as a run that could not begin, after it as a
// drawing not written in full. The drawing's temporary file has gone with
// the unwinding, and an old drawing is as it was.
int run_conversion(console& con, run_ending& ending) {
  bool converting = false;
  try {
    return converse(con, converting, ending);
  } catch (const std::bad_alloc&) {
  } catch (const std::system_error&) {
  }
  return converting ? exit_status::drawing_failed : exit_status::failed;
}
