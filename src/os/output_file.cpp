// How a file reaches its name: the one policy, the same on every system,
// over the steps each system gives (replacement.h).
#include "os/output_file.h"

#include "os/replacement.h"

namespace os {

using namespace replacement;

output_file::~output_file() {
  out_.close();
  remove_temporary(temporary_);
}

bool output_file::open(const std::string& name, output_mode mode) {
  name_ = name;
  const target found = inspect(name);
  if (found == target::refused) return false;
  if (mode == output_mode::create_new && found != target::absent) {
    set_name_taken_error();
    return false;
  }
  if (found == target::device) {
    way_ = way::direct;
    out_ = open_directly(name);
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
  // written anywhere first.
  temporary t;
  out_ = make_temporary(name, way_ != way::new_name, create_, t);
  if (!out_.is_open()) return false;
  temporary_ = t.name;
  beside_ = t.beside;

  // Step 3: a move keeps only what the new file was seen to carry.
  if (way_ == way::move && (!beside_ || (found == target::own_file && !carry_attributes(name, out_.get()))))
    way_ = way::in_place;
  return true;
}

commit_outcome output_file::commit() {
  if (way_ == way::direct) return out_.close() ? commit_outcome::ok : commit_outcome::failed;
  // The temporary file's close tells whether all of it was written; a
  // second handle keeps it for the steps after.
  file kept = keep_open(out_.get());
  if (!kept.is_open() || !out_.close()) return commit_outcome::failed;
  temporary t{temporary_, beside_};
  copy_target to = create_ ? copy_target::created : copy_target::existing;
  switch (way_) {
    case way::new_name:
      if (beside_) {
        const move_outcome moved = move_to_free_name(t, kept.get(), name_);
        if (moved == move_outcome::moved) temporary_.clear();
        if (moved != move_outcome::not_moved)
          return moved == move_outcome::moved ? commit_outcome::ok : commit_outcome::name_taken;
      }
      to = copy_target::new_name;
      break;
    case way::move:
      if (move_over(t, kept, name_)) {
        temporary_.clear();
        return commit_outcome::ok;
      }
      break;
    case way::in_place:
    case way::direct:
      break;
  }
  switch (copy_over(kept.get(), name_, to)) {
    case copy_outcome::copied:
      return commit_outcome::ok;
    case copy_outcome::name_taken:
      return commit_outcome::name_taken;
    case copy_outcome::not_opened:
    case copy_outcome::cut:
      break;
  }
  return commit_outcome::failed;
}

}  // namespace os
