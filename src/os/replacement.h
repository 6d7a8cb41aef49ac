// The steps by which an output_file reaches its name, one set for each
// system; the order in which they are taken, and the copy over an old
// file, are decided once, in output_file.cpp. Every step that fails leaves
// the system's error for last_error().
#pragma once

#include <cstdint>
#include <string>

#include "os/file.h"

namespace os::replacement {

// What stands under a name.
enum class target {
  absent,           // nothing: a new file
  own_file,         // a regular file with one link and no link in its own name
  kept_file,        // a regular file that must stay the file it is: hard links, a link in the name
  link_to_nowhere,  // a link whose file is missing: made where the link leads
  device,           // no regular file (a pipe, a terminal, a device): written directly
  refused,          // nothing may be written under the name
};

// The name as it was checked: its folder, held open from then on so that
// every later step is taken in that folder whatever is renamed meanwhile,
// and what stood under the name.
struct place {
  std::string name;          // as it was given
  std::string base;          // its last part, in the folder
  file folder;               // the folder; not open when the check refused
  target seen = target::refused;
  int error = 0;             // why, when refused
  bool there = false;        // anything stands under the name, refused or not
  bool link = false;         // the name was a link
  bool fifo = false;         // what it leads to is a pipe with a name
  std::string link_text;     // where the link led
  file_identity identity;    // the file seen (through the link), when there was one
};

// Checks the name and holds its folder: the one look at the name, before
// the operator is asked about it. Says why a name is refused in p.error.
void look(const std::string& name, place& p);

// Whether the name still leads where it did at the look: the same file
// (device and inode), the same link, or still nothing. False with the
// system's error set when it does not.
bool still_as_seen(const place& p);

file open_directly(const place& p);

// The temporary file: open for writing and for reading back, in the
// folder of the name (beside) where `beside` wants it and the folder takes
// it, else in the system's temporary folder if `elsewhere` or if only its
// own name's length keeps it out. `new_file` gives it the mode a new file
// gets, where the file system stores one. For a file copied in place,
// `elsewhere_first` puts it on another file system than the old file, so
// that it does not take the room the copy needs.
struct temporary {
  std::string name;          // empty when the file has no name
  bool beside = false;       // in the folder of the name it is written for
  bool copy_beside = false;  // made in the temporary folder only because the name's folder
                             // makes no file without a name: copied beside it at the end
  std::string old_aside = {};  // after move_outcome::kept: the old file's name, when no longer its own
};
struct temporary_wish {
  bool elsewhere = false;        // may be made in the temporary folder
  bool elsewhere_first = false;  // better there, when that is another file system
  bool new_file = false;         // becomes a new file: the mode of any new file
};
file make_temporary(const place& p, temporary_wish wish, temporary& t);

// Gives the complete temporary file (beside) the owner, group, mode (set-ID
// bits too), ACL, extended attributes and inode flags of the file under
// the name, and checks that it has them: false when any of them could not
// be given or seen.
bool carry_attributes(const place& p, handle out);

// A second handle of the temporary file, for the steps of the commit.
file keep_open(handle out);

// Copies the complete temporary file into a new one under a temporary name
// beside the name (t gets its name), flushed: for a temporary made
// elsewhere only because the folder makes no file without a name, so that
// a kill during the conversion left nothing beside the drawing. The copy
// is open for reading and writing; not open when it could not be made.
file copy_beside(const place& p, handle from, temporary& t);

// The file's bytes and size on the disk, and then the folder's names, so
// that a power cut leaves the old file or the new one. False when the
// system could not flush what it keeps (a disk gone read-only after an
// error among them); a pipe or a terminal, which keep nothing to flush,
// count as flushed.
bool flush_file(handle h);
bool flush_folder(const place& p);

enum class move_outcome {
  moved,
  moved_unflushed,      // moved, but the folder's new name could not be flushed
  name_taken,
  not_moved,
  not_moved_unflushed,  // the folder could not be flushed: nothing moved, and nothing else is tried
  not_as_seen,
  kept,  // the move failed midway: the new file is whole under the temporary's name, the old
         // one whole under its own or (when it could not be given it back) under t.old_aside
};
// Puts the file (beside) under a name that must still be free.
move_outcome move_to_free_name(const place& p, const temporary& t, handle kept);
// Moves the file (beside) over the one under the name; not_moved when that
// was refused, and the old file is then as it was. `kept` may be closed
// for the move, and is open again after a refusal; a file without a name
// may have one in `t` after a refusal.
move_outcome move_over(const place& p, temporary& t, file& kept);

// The file to copy over in place: the one there (existing), made if
// missing (created, where a link to nowhere leads), or one that must not
// exist yet (new_name). Opened without cutting it; an existing one only if
// it is the file that was looked at.
enum class copy_target { existing, created, new_name };
enum class copy_open { opened, name_taken, not_opened, not_as_seen };
copy_open open_for_copy(const place& p, copy_target to, file& out);

// What the old file had before the copy: what the system takes from a
// file when it is written (set-ID bits, a capability), given back after
// the copy, and its times, given back with its size when the copy was
// refused before its first byte.
struct file_before {
  bool noted = false;
  std::uint32_t mode = 0;
  std::string capability;
  bool has_capability = false;
  std::uint64_t size = 0;
  std::int64_t times[4] = {};  // last read and last written: seconds, nanoseconds
};
file_before note_file(handle h);
void give_back_privileges(handle h, const file_before& before);
// The file as it was: its size (room set aside behind it given back) and
// the time it was last written.
void leave_as_it_was(handle h, const file_before& before);

// Holds what would end the program (signals, console events) while it
// lives, and acts on them when it goes: for the copy over an old file.
class copy_guard {
 public:
  copy_guard();
  ~copy_guard();
  copy_guard(const copy_guard&) = delete;
  copy_guard& operator=(const copy_guard&) = delete;
};

// A copy over a new name failed: the cut file goes.
void remove_new_name(const place& p);

// Puts the complete temporary file under a free name beside the old file
// (or, on another file system, in the temporary folder where it was
// made), owned as the old file is where the system lets it and readable by
// no one the old file does not let read it, and flushes that name to the
// disk: done before a copy in place starts, so that whatever becomes of
// the old file the new one is whole under a name. The name, or empty when
// it could not be made or flushed.
std::string keep_temporary(const place& p, const temporary& t, handle kept);
// Removes the name keep_temporary gave, once the old file holds the whole
// new drawing on the disk; false when the removal could not be flushed.
// False only where the name is still there: the drawing is whole under
// its own name all the same.
bool drop_kept(const place& p, const temporary& t, const std::string& kept);

// Removes the temporary file's name, if it has one and still holds it;
// allocates nothing, so that a destructor may call it.
void remove_temporary(const place& p, const temporary& t);

// The error that a name already taken gives, and one that leads elsewhere
// now.
void set_name_taken_error();
void set_not_as_seen_error();

}  // namespace os::replacement
