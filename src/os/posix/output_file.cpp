// Output files on a POSIX system: a temporary file beside the target,
// renamed over it, or linked to a new name so that a file which appeared
// meanwhile is never replaced.
#include "os/output_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/posix/signal_cleanup.h"

namespace os {
namespace {

// The mode an ordinary new file gets: 0666 less the umask. Reading the
// umask sets it, so it is put back at once.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// A link keeps pointing where it did: the file it leads to is the one
// replaced, in that file's own folder. A link to nowhere leads to the name
// it holds, which is made there, as writing through the link would.
std::string replaced_file(const std::string& name) {
  std::string path = name;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
    const ssize_t n = ::readlink(path.c_str(), resolved, sizeof resolved - 1);
    if (n <= 0) break;
    std::string target(resolved, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    path = target.front() == '/' || slash == std::string::npos ? target : path.substr(0, slash + 1) + target;
  }
  return path;
}

// The temporary file's name, in the folder of the file it becomes: that
// file's name and ".XXXXXX", the name cut where both would not fit in the
// longest file name, so that a name of that length can still be written.
std::string temporary_name_for(const std::string& name) {
  constexpr std::size_t suffix = 7;  // ".XXXXXX"
  const std::size_t slash = name.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::string cut = name;
  if (cut.size() - base > NAME_MAX - suffix) cut.resize(base + NAME_MAX - suffix);
  return cut + ".XXXXXX";
}

// Puts the complete file under a name that must still be free. A link
// fails if anything stands there; a file system without links gets a
// rename that refuses to replace.
commit_outcome move_to_free_name(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return commit_outcome::ok;
  }
  if (errno == EEXIST) return commit_outcome::name_taken;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return commit_outcome::ok;
  return errno == EEXIST ? commit_outcome::name_taken : commit_outcome::failed;
}

}  // namespace

output_file::~output_file() {
  out_.close();
  if (!temporary_.empty()) {
    remove_on_signal(nullptr);
    ::unlink(temporary_.c_str());
  }
}

bool output_file::open(const std::string& name, output_mode mode) {
  if (name.find('\0') != std::string::npos) {
    errno = ENOENT;
    return false;
  }
  mode_ = mode;
  struct stat st;
  const bool exists = ::stat(name.c_str(), &st) == 0;
  if (mode == output_mode::create_new && ::lstat(name.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  if (exists && !S_ISREG(st.st_mode)) {
    const int fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    out_ = file{handle{fd}};
    return true;
  }
  final_ = mode == output_mode::replace ? replaced_file(name) : name;
  if (exists && mode == output_mode::replace) {
    // Moving a file into place takes the right to write the folder, not
    // the file: only a drawing that this user could write in place is
    // replaced, and the open tells without changing it.
    const int probe = ::open(final_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (probe < 0) return false;
    ::close(probe);
  }
  // Registered before it exists, so that no signal can leave it behind.
  temporary_ = temporary_name_for(final_);
  remove_on_signal(temporary_.c_str());
  const int fd = ::mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    remove_on_signal(nullptr);
    temporary_.clear();
    errno = error;
    return false;
  }
  out_ = file{handle{fd}};
  // The replaced file's owner and group as well, as far as this user may
  // give them: whoever could read the drawing through its group still can.
  // Before the bits, which a change of owner may clear.
  if (exists && mode == output_mode::replace && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Not root: the group alone, if this user is in it; else the file is this user's.
    const int group_given = ::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    (void)group_given;
  }
  const mode_t bits = exists && mode == output_mode::replace ? (st.st_mode & 07777) : new_file_mode();
  if (::fchmod(fd, bits) != 0) return false;
  return true;
}

commit_outcome output_file::commit() {
  if (!out_.close()) return commit_outcome::failed;
  if (temporary_.empty()) return commit_outcome::ok;
  commit_outcome outcome = commit_outcome::ok;
  if (mode_ == output_mode::create_new) {
    outcome = move_to_free_name(temporary_, final_);
  } else if (::rename(temporary_.c_str(), final_.c_str()) != 0) {
    outcome = commit_outcome::failed;
  }
  if (outcome == commit_outcome::ok) {
    remove_on_signal(nullptr);
    temporary_.clear();
  }
  return outcome;
}

}  // namespace os
