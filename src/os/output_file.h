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
//   the complete file is copied over the old one through the name as it was
//   given, so that the system checks links and permissions as for any
//   write, and the file stays the one it was, with all it has.
// A name that is no regular file (a pipe, a terminal, /dev/null) is written
// directly: there is nothing to replace.
#pragma once

#include <string>

#include "os/file.h"

namespace os {

enum class output_mode {
  create_new,  // the name must be free, when opened and still when committed
  replace,     // whatever file stands under the name is replaced, as the operator confirmed
};

enum class commit_outcome {
  ok,
  failed,      // the close, the move or the copy failed
  name_taken,  // create_new: a file appeared under the name meanwhile
};

class output_file {
 public:
  output_file() = default;
  // Without a commit, the temporary file is removed: the name is untouched.
  ~output_file();
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  // Opens the file to write for `name`. False, before anything is written,
  // when nothing could be written under the name (it is too long, a folder
  // in it is missing, the file may not be written); last_error() tells why.
  bool open(const std::string& name, output_mode mode);
  handle get() const { return out_.get(); }

  // Closes the file and puts it under its name. Only a failure while it is
  // copied over the old file in place can leave the old one cut; the file
  // is then emptied, so that no part of a file passes for all of it.
  commit_outcome commit();

 private:
  enum class way { direct, new_name, move, in_place };
  way way_ = way::direct;
  file out_;               // the file itself when written directly, else the temporary
  std::string name_;       // as it was given
  std::string temporary_;  // the temporary file's name; empty when it has none
  bool beside_ = false;    // the temporary is in the folder of the name
  bool create_ = false;    // in place: nothing stands at the end of the name yet
};

// Ends the program at once with the status, the temporary file removed and
// the terminal's settings given back: for a run that cannot go on at all
// (an exception on a thread of its own).
[[noreturn]] void end_program_now(int status);

}  // namespace os
