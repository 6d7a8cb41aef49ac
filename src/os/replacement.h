// The steps by which an output_file reaches its name, one set for each
// system; the order in which they are taken is decided once, in
// output_file.cpp. Every step that fails leaves the system's error for
// last_error().
#pragma once

#include <string>

#include "os/file.h"
#include "os/output_file.h"

namespace os::replacement {

// What stands under a name before anything is written.
enum class target {
  absent,           // nothing: a new file
  own_file,         // a regular file with one link and no link in its own name
  kept_file,        // a regular file that must stay the file it is: hard links, a link in the name
  link_to_nowhere,  // a link whose file is missing: made where the link leads
  device,           // no regular file (a pipe, a terminal, a device): written directly
  refused,          // nothing may be written under the name
};
target inspect(const std::string& name);

file open_directly(const std::string& name);

// The temporary file: open for writing and for reading back, in the
// folder of `name` (beside) where it may be made there, else in the
// system's temporary folder if `elsewhere` or if only its own name's
// length keeps it out. `new_file` gives it the mode a new file gets.
struct temporary {
  std::string name;     // empty when the file has no name
  bool beside = false;  // in the folder of the name it is written for
};
file make_temporary(const std::string& name, bool elsewhere, bool new_file, temporary& t);

// Gives the temporary file (beside) the owner, group, mode, ACL and
// extended attributes of the regular file under `name`, and checks that it
// has them: false when any of them could not be given or seen.
bool carry_attributes(const std::string& name, handle out);

// The steps of the commit, each given `kept`, a second handle of the
// temporary file, whose own handle is already closed.
file keep_open(handle out);

enum class move_outcome { moved, name_taken, not_moved };
// Puts the file (beside) under a name that must still be free.
move_outcome move_to_free_name(const temporary& t, handle kept, const std::string& name);
// Moves the file (beside) over the one under the name; false when that was
// refused, and the old file is then as it was. `kept` may be closed for
// the move, and is open again after a refusal.
bool move_over(const temporary& t, file& kept, const std::string& name);

enum class copy_target { existing, created, new_name };
enum class copy_outcome { copied, name_taken, not_opened, cut };
// Copies the file's bytes to the file opened by the name: the one there
// (existing), made if missing (created, through a link to nowhere), or one
// that must not exist yet (new_name). not_opened leaves the old file as it
// was; cut means a failure during the copy, after which the file is empty
// (or, for a new name, gone).
copy_outcome copy_over(handle kept, const std::string& name, copy_target to);

// Removes the temporary file's name, if it has one and still holds it;
// allocates nothing, so that a destructor may call it.
void remove_temporary(const std::string& name);

// The error that a name already taken gives.
void set_name_taken_error();

}  // namespace os::replacement
