// How a file reaches its name: the one policy, the same on every system,
// over the steps each system gives (replacement.h), and the one copy over
// an old file.
#include "os/output_file.h"

#include <memory>

namespace os {

using namespace replacement;

namespace {

enum class copied {
  ok,
  untouched,  // no byte of the file changed: it is as it was
  emptied,    // the copy failed midway and the file was emptied
  mixed,      // the copy failed midway and not even emptying worked
};

// Copies the temporary file's bytes over the file opened for the copy
// (`fresh`: one just made, which holds nothing to keep). Room for all of
// them is asked for first, so that a full disk that says so refuses the
// copy before any byte changed; but a copy-on-write file system may
// promise room it does not have, so nothing here relies on it. The old
// file is cut to the new size last and flushed. A byte counts as changed
// only once a write has taken it: a copy refused before that leaves the
// file as it was, its size and times included.
copied copy_bytes(handle from, handle to, bool fresh) {
  const std::optional<std::uint64_t> size = size_of(from), old_size = size_of(to);
  if (!size || !old_size || !rewind(from)) return copied::untouched;
  constexpr std::size_t piece = 1 << 18;
  const std::unique_ptr<char[]> buffer(new char[piece]);
  const file_before before = note_file(to);
  if (*size > 0 && set_aside(to, 0, *size) == set_aside_outcome::refused) {
    // A refusal may have set some room aside behind the old end: given back.
    const int error = last_error();
    leave_as_it_was(to, before);
    restore_error(error);
    return copied::untouched;
  }
  bool changed = false;
  bool ok = set_write_position(to, 0);
  for (std::uint64_t at = 0; ok;) {
    const read_result got = read_some(from, buffer.get(), piece);
    if (got.failed || got.size == 0) {
      ok = !got.failed && at == *size;
      break;
    }
    std::size_t put = 0;
    ok = write_all(to, buffer.get(), got.size, &put);
    changed = changed || put > 0;
    at += got.size;
  }
  // Cut to the new size only where the old file was longer: a file
  // system without the call (FAT under FUSE) needs it for nothing else.
  ok = ok && (size_of(to) == size || end_file_at(to, *size));
  if (ok) give_back_privileges(to, before);
  // A file that replaces another is on the disk before the run ends; a
  // new one need not wait.
  ok = ok && (fresh || flush_file(to));
  if (ok) return copied::ok;
  const int error = last_error();
  if (!changed && !fresh) {
    leave_as_it_was(to, before);
    restore_error(error);
    return copied::untouched;
  }
  // No part of a file passes for all of it.
  const bool emptied = end_file_at(to, 0) && (fresh || flush_file(to));
  restore_error(error);
  return emptied ? copied::emptied : copied::mixed;
}

}  // namespace

output_file::~output_file() {
  out_.close();
  remove_temporary(place_, temporary{temporary_, beside_});
}

bool output_file::look(const std::string& name) {
  replacement::look(name, place_);
  return place_.there;
}

bool output_file::open(output_mode mode) {
  const target found = place_.seen;
  if (found == target::refused) {
    restore_error(place_.error);
    return false;
  }
  if (mode == output_mode::create_new && found != target::absent) {
    set_name_taken_error();
    return false;
  }
  // The operator may have taken a while to answer: the name must still be
  // what was asked about.
  if (!still_as_seen(place_)) return false;
  if (found == target::device) {
    way_ = way::direct;
    out_ = open_directly(place_);
    return out_.is_open();
  }

  // Step 1: the way, as far as the name tells it.
  if (mode == output_mode::create_new) {
    way_ = way::new_name;
  } else if (found == target::absent || found == target::own_file) {
    way_ = way::move;
  } else {
    way_ = way::in_place;
  }
  create_ = found == target::absent || found == target::link_to_nowhere;

  // Step 2: the temporary file. A new name is made in its own folder,
  // which must take a file from this user; a file written in place may be
  // written anywhere first, best where it takes none of the copy's room.
  temporary t;
  temporary_wish wish;
  wish.elsewhere = way_ != way::new_name;
  wish.elsewhere_first = way_ == way::in_place;
  wish.new_file = create_;
  out_ = make_temporary(place_, wish, t);
  if (!out_.is_open()) return false;
  temporary_ = t.name;
  beside_ = t.beside;
  copy_beside_ = t.copy_beside;
  if (way_ == way::move && !beside_ && !copy_beside_) way_ = way::in_place;
  return true;
}

commit_outcome output_file::commit() {
  if (way_ == way::direct) return out_.close() ? commit_outcome::ok : commit_outcome::failed;
  // The temporary file's close tells whether all of it was written; a
  // second handle keeps it for the steps after.
  file kept = keep_open(out_.get());
  if (!kept.is_open() || !out_.close()) return commit_outcome::failed;
  temporary t{temporary_, beside_, copy_beside_};
  if (copy_beside_ && way_ != way::new_name) {
    // Made in the temporary folder: a copy beside the name now, and the
    // rest as for one made there. A new name is copied to at once.
    file copy = copy_beside(place_, kept.get(), t);
    if (copy.is_open()) {
      kept = std::move(copy);
    } else if (way_ == way::move) {
      way_ = way::in_place;
    }
    temporary_ = t.name;
    beside_ = t.beside;
    copy_beside_ = false;
  }
  copy_target to = create_ ? copy_target::created : copy_target::existing;
  switch (way_) {
    case way::new_name:
      if (beside_) {
        switch (move_to_free_name(place_, t, kept.get())) {
          case move_outcome::moved:
            temporary_.clear();
            return commit_outcome::ok;
          case move_outcome::name_taken:
            return commit_outcome::name_taken;
          case move_outcome::not_as_seen:
            return commit_outcome::not_as_seen;
          case move_outcome::moved_unflushed:
          case move_outcome::not_moved_unflushed:
            return commit_outcome::failed;
          case move_outcome::kept:
          case move_outcome::not_moved:
            break;
        }
      }
      to = copy_target::new_name;
      break;
    case way::move:
      // What the move keeps is given to the file now that its last byte
      // is written, and checked just before the move; what cannot be
      // carried sends it the way in place.
      if (place_.seen == target::absent || carry_attributes(place_, kept.get())) {
        // A file that replaces another is on the disk before it takes the
        // name; a new one need not wait.
        if (place_.seen != target::absent && !flush_file(kept.get())) return commit_outcome::failed;
        switch (move_over(place_, t, kept)) {
          case move_outcome::moved:
            temporary_.clear();
            return commit_outcome::ok;
          case move_outcome::not_as_seen:
            return commit_outcome::not_as_seen;
          case move_outcome::kept:
            kept_ = temporary_;
            temporary_.clear();
            old_whole_ = true;
            old_kept_ = t.old_aside;
            return commit_outcome::kept;
          case move_outcome::moved_unflushed:
            // The name holds the new drawing, but the disk did not say it
            // keeps it there.
            temporary_.clear();
            return commit_outcome::failed;
          case move_outcome::not_moved_unflushed:
            return commit_outcome::failed;
          case move_outcome::name_taken:
          case move_outcome::not_moved:
            break;
        }
        temporary_ = t.name;
        beside_ = t.beside;
        if (!kept.is_open()) return commit_outcome::failed;
      }
      break;
    case way::in_place:
    case way::direct:
      break;
  }

  // Signals and console events wait until the copy has ended.
  copy_guard guard;
  const bool existing = to == copy_target::existing;
  // Before the first byte of the old file may change, the whole new one
  // is on the disk under a name of its own: then no failure of the copy,
  // of the disk or of the power can lose both drawings. Where that name
  // cannot be made, the old file is not touched. It is made before the
  // old file is opened, so that the check at the open sees a file put
  // under the name while this takes its time.
  if (existing) {
    if (!flush_file(kept.get())) return commit_outcome::failed;
    kept_ = keep_temporary(place_, t, kept.get());
    if (kept_.empty()) return commit_outcome::failed;
    if (t.name.empty() || kept_ == t.name) temporary_.clear();
  }
  file over;
  const copy_open opened = open_for_copy(place_, to, over);
  if (opened != copy_open::opened) {
    const int error = last_error();
    if (existing) {
      (void)drop_kept(place_, t, kept_);
      kept_.clear();
    }
    restore_error(error);
    switch (opened) {
      case copy_open::name_taken:
        return commit_outcome::name_taken;
      case copy_open::not_as_seen:
        return commit_outcome::not_as_seen;
      case copy_open::opened:
      case copy_open::not_opened:
        break;
    }
    return commit_outcome::failed;
  }
  copied result = copy_bytes(kept.get(), over.get(), !existing);
  if (!over.close() && result == copied::ok) {
    // What the close could not write is not known to be anywhere: the
    // old file is emptied, as after any copy that failed midway.
    const int error = last_error();
    result = open_for_copy(place_, to, over) == copy_open::opened && end_file_at(over.get(), 0) &&
                     flush_file(over.get())
                 ? copied::emptied
                 : copied::mixed;
    over.close();
    restore_error(error);
  }
  if (result == copied::ok) {
    // The old file holds the new drawing on the disk: its second name goes.
    if (!existing) return commit_outcome::ok;
    if (!drop_kept(place_, t, kept_)) return commit_outcome::copy_left;
    kept_.clear();
    return commit_outcome::ok;
  }
  const int error = last_error();
  if (to == copy_target::new_name) {
    remove_new_name(place_);
  } else if (existing && result == copied::untouched) {
    (void)drop_kept(place_, t, kept_);
    kept_.clear();
  } else {
    if (!existing) {
      // A file made where a link led nowhere: the new one stays whole
      // beside it.
      kept_ = keep_temporary(place_, t, kept.get());
      if (kept_.empty()) {
        restore_error(error);
        return commit_outcome::failed;
      }
      if (t.name.empty() || kept_ == t.name) temporary_.clear();
    }
    old_emptied_ = result == copied::emptied;
    restore_error(error);
    return commit_outcome::kept;
  }
  restore_error(error);
  return commit_outcome::failed;
}

}  // namespace os
