// What a replaced file keeps, on a POSIX system: its owner, group and mode,
// its extended attributes (ACLs and a capability among them) and the inode
// flags its owner sets, given to the new file and checked; and the flags
// that refuse any write.
#pragma once

#include <string>

namespace os::posix {

// Gives the file `fd` the owner, group, mode (set-ID bits too), extended
// attributes and inode flags of `old_fd`, and checks that it has them all:
// false when any could not be given or seen.
bool give_all_of(int old_fd, int fd);

// The file's capability (an extended attribute the system takes from a
// file when it is written), and giving it back; false where it has none.
bool capability_of(int fd, std::string& value);
void give_capability(int fd, const std::string& value);

// Whether the file's inode flags refuse every write (immutable, append
// only), though its mode would let this user write it.
bool refuses_writes(int fd);

}  // namespace os::posix
