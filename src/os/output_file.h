// A file written for a name, which gets its new bytes only when they are
// complete: the whole file is written to a temporary file first and put
// under the name after a successful close. Until then, and whenever the
// run fails or a signal ends it, the name keeps what it held before.
//
// How a file already under the name is replaced is decided once, in
// output_file.cpp, over the steps of each system (replacement.h):
// - by moving the complete file over it, only for a regular file with one
//   link, no link in its own name, whose owner, group, mode, ACL and
//   extended attributes the new file was given and was seen to keep, in a
//   folder that takes a new file from this user;
// - in place otherwise (hard links, a link, another owner, attributes that
//   cannot be carried, a folder that takes no new file, a move refused):
//   the complete file is copied over the old one, which stays the file it
//   was, with all it has. Before any of its bytes changes, the complete
//   new file is flushed under a name of its own beside the old one (or in
//   the temporary folder where it was made), which goes once the copy is
//   whole and flushed; signals wait for the copy's end. A copy that fails
//   midway leaves the new file under that name (kept_name()) and the old
//   one emptied where it can be.
// The name's folder is held from the look at the name on, and every step
// is taken in it; only the file that was looked at is written in place.
// A name that is no regular file (a pipe, a terminal, /dev/null) is written
// directly: there is nothing to replace.
#pragma once

#include <string>

#include "os/file.h"
#include "os/replacement.h"

namespace os {

enum class output_mode {
  create_new,  // the name must be free, when opened and still when committed
  replace,     // whatever file stands under the name is replaced, as the operator confirmed
};

enum class commit_outcome {
  ok,
  failed,      // the close, the move or the copy failed
  name_taken,  // create_new: a file appeared under the name meanwhile
  not_as_seen, // the name leads to another file than at the look: nothing written
  kept,        // the copy in place failed midway; the new file is whole under kept_name()
  copy_left,   // the old file holds the new one, flushed; a copy of it could not be removed from kept_name()
};

class output_file {
 public:
  output_file() = default;
  // Without a commit, the temporary file is removed: the name is untouched.
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // Looks at the name and holds its folder: true when anything stands
  // under it, a link to nowhere included. For a question about the name
  // between this and open().
  bool look(const std::string& name);
  // Opens the file to write for the name looked at. False, before anything
  // is written, when nothing could be written under the name (it is too
  // long, a folder in it is missing, the file may not be written, it leads
  // elsewhere than at the look); last_error() tells why.
  bool open(output_mode mode);
  bool open(const std::string& name, output_mode mode) {
    look(name);
    return open(mode);
  }
  handle get() const { return out_.get(); }

  // Closes the file and puts it under its name. Only a failure while it is
  // copied over the old file in place can leave the old one cut; the file
  // is then emptied, so that no part of a file passes for all of it.
  commit_outcome commit();
  // After commit_outcome::kept: where the new file is, and whether the
  // old one was emptied (else it holds parts of both and is neither), or
  // is whole (a move that failed midway), under its name or, when
  // old_kept_name() is not empty, under that one.
  const std::string& kept_name() const { return kept_; }
  bool old_emptied() const { return old_emptied_; }
  bool old_whole() const { return old_whole_; }
  const std::string& old_kept_name() const { return old_kept_; }

 private:
  enum class way { direct, new_name, move, in_place };
  way way_ = way::direct;
  replacement::place place_;
  file out_;               // the file itself when written directly, else the temporary
  std::string kept_;
  std::string temporary_;  // the temporary file's name; empty when it has none
  bool beside_ = false;    // the temporary is in the folder of the name
  bool copy_beside_ = false;  // made in the temporary folder, to be copied beside at the end
  bool create_ = false;    // in place: nothing stands at the end of the name yet
  bool old_emptied_ = false;
  bool old_whole_ = false;
  std::string old_kept_;
};

// Ends the program at once with the status, the temporary file removed and
// the terminal's settings given back: for a run that cannot go on at all
// (an exception on a thread of its own).
[[noreturn]] void end_program_now(int status);

}  // namespace os
