// Small steps on descriptors shared by the POSIX file code: a handle's
// descriptor, a folder held for its names, the parts of a path, flushes
// that tell every failure, and an open for writing that never waits.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "os/file.h"

namespace os::posix {

// The descriptor a handle holds.
inline int fd_of(handle h) { return static_cast<int>(h.value); }
inline int fd_of(const file& f) { return fd_of(f.get()); }

// A folder held for the names in it, not read: on Linux without even the
// right to list it.
#ifdef NC2CDL_HAVE_O_PATH
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// The folder a name is in, and its own last part.
std::string folder_of(const std::string& name);
std::string base_of(const std::string& name);

// The path of a file in the folder, as the folder was named: a name
// given without a folder gets none.
std::string path_in(const std::string& folder_name, const std::string& base);

// The longest name a file in the folder may have.
std::size_t name_max_in(int folder);

// Whether a file's status is that of the file identified, and a file's
// identity from its status.
bool same_file(const struct stat& a, const file_identity& b);
file_identity identity_of(const struct stat& st);

// Flushes what the system keeps of a file. Only "this cannot be flushed"
// (EINVAL: a pipe, a terminal, a file system that keeps nothing to flush)
// counts as done; every other error, EROFS after a disk error among them,
// is a failure.
bool flush_descriptor(int fd);

// Flushes a folder's names, the folder held by `folder` (which may be
// held without the right to read it, so it is opened for that).
bool flush_folder_of(int folder);

// Flushes the names of the folder given by its name.
bool flush_folder_named(const std::string& name);

// Opens a name in the folder for writing without waiting: a pipe with no
// reader, a lease or a device that would hold the open up is refused
// instead. Writes to the file then wait as usual.
int open_for_writing_now(int folder, const std::string& base, int flags, mode_t mode = 0);

}  // namespace os::posix
