// The files a test lays out for a run and compares after it: generated NC
// programs with their drawings, a work directory as an operator leaves it,
// and the state of every name in a directory.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "scratch_dir.h"
#include "small_file_system.h"

// An NC program whose drawing grows by one record for every line: the
// tool goes back and forth between two points.
std::string zigzag_nc(int lines);
std::string zigzag_drawing(int lines);

inline constexpr int short_program = 100;   // a drawing of about 5 KB
inline constexpr int long_program = 40000;  // 540 KB of NC, a drawing of about 2 MB, written in many blocks

// What the file system holds under a name, in every respect a run could
// change: kind, permissions, identity, link count, times, and the bytes
// (by checksum and size) or, for a link, where it points.
struct file_state {
  unsigned kind_and_mode = 0;
  std::uint64_t inode = 0, links = 0, size = 0;
  std::int64_t mtime_ns = 0, ctime_ns = 0;
  std::uint64_t checksum = 0;  // FNV-1a of the bytes of a regular file
  std::string link_target;
  bool operator==(const file_state&) const = default;
};
std::ostream& operator<<(std::ostream& os, const file_state& f);

// The names in a folder, sorted.
std::vector<std::string> all_names_in(const std::filesystem::path& folder);
// The names in the folder besides `known`: each a temporary's or a kept
// drawing's ("part.cdl.XXXXXX").
std::vector<std::string> other_names(const std::filesystem::path& folder, const std::vector<std::string>& known);

// Whether the program can see a file's extended attributes, and so may
// move a drawing over one; else every confirmed drawing is copied in place.
#ifdef NC2CDL_HAVE_XATTR
inline constexpr bool moves_keep_attributes = true;
#else
inline constexpr bool moves_keep_attributes = false;
#endif

// Every name in the directory, and in the directories below it, with its state.
std::map<std::string, file_state> snapshot(const scratch_dir& dir);

// A directory as an operator leaves it: the NC program part.nc, an older
// drawing part.cdl, a hard (hard.cdl) and a symbolic link (soft.cdl) to the
// NC program, a link to the directory itself (here), a link to nowhere
// (dangling.cdl) and an empty folder (sub).
void lay_out_work_directory(const scratch_dir& dir);

