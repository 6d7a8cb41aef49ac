// Temporary files on a POSIX system: the temporary folder, the one way
// their names are made, files without a name and how they are given one.
// A file that gets a name here is registered for removal by a signal as
// it gets it.
#pragma once

#include <sys/types.h>

#include <string>

namespace os::posix {

// Six letters that differ from one try to the next and between processes.
std::string random_letters();

// A name for a temporary file in the folder: the base and "." and six
// letters, the base cut so that the name fits the folder's longest name
// and the path (from where the folder was named) the longest path. Empty
// when not even the six letters fit.
std::string temporary_base(int folder, const std::string& folder_name, const std::string& base);

// A file without a name in the folder, where the system makes one.
int unnamed_file_in(int folder, mode_t mode);

// A new file under a free name in the folder, registered for removal by
// a signal as it is made; `made` gets its path.
int named_file_in(int folder, const std::string& folder_name, const std::string& base, mode_t mode, std::string& made);

// The system's temporary folder: TMPDIR where it names one from the root
// (a relative one would change with the working folder), else /tmp. The
// one choice for every temporary and scratch file of the programs.
std::string temporary_folder();

// A temporary file in the folder: one without a name where the system
// makes one, else under a free name, which `made` gets.
int temporary_in(int folder, const std::string& folder_name, const std::string& base, mode_t mode, std::string& made);

// The same in the system's temporary folder, and one there that has no
// name, or -1.
int temporary_elsewhere(mode_t mode, std::string& made);
int unnamed_elsewhere(mode_t mode);

// Whether the temporary folder is on another file system than `folder`.
bool elsewhere_is_another_disk(int folder);

// Links a file without a name in under `base` in the folder; false with
// EEXIST when something stands there. Through /proc, or, where that is
// missing, by the descriptor itself (which takes a privilege).
bool link_unnamed(int fd, int folder, const std::string& base);

// Links the unnamed file in under a free temporary name in the folder,
// registered for removal by a signal; its base, or empty.
std::string link_under_temporary_name(int fd, int folder, const std::string& folder_name, const std::string& base);

// Copies the complete file held by `fd` into a new file under a free
// temporary name in the folder (`made` gets its path), with the file's
// mode within `mode`, flushed, and registered for removal by a signal:
// its descriptor, open for reading and writing, or -1 with nothing left.
int copy_into_temporary_name(int fd, int folder, const std::string& folder_name, const std::string& base, mode_t mode,
                             std::string& made);

// Copies the complete file held by `fd` into a new file under a free
// temporary name beside the old one, flushed with its folder; its path, or
// empty. Made with the rights of the temporary (none for others).
std::string copy_under_temporary_name(int fd, int folder, const std::string& folder_name, const std::string& base);

}  // namespace os::posix
