// The steps of an output file on a POSIX system: what stands under a name,
// looked at once and taken relative to its folder from then on; the
// temporary file (temporary_files.h: on Linux one without a name, so that
// nothing is left even when the program is killed); carrying a file's
// attributes (file_attributes.h); moving, opening for the copy and
// keeping. Linux calls only where configuring found them.
#include "os/output_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#ifdef NC2CDL_HAVE_OVERLAY_MAGIC
#include <linux/magic.h>
#include <sys/vfs.h>
#endif

#include "os/names.h"
#include "os/posix/descriptors.h"
#include "os/posix/file_attributes.h"
#include "os/posix/signal_cleanup.h"
#include "os/posix/temporary_files.h"
#include "os/replacement.h"

namespace os {
namespace replacement {
namespace {

using namespace os::posix;
// The mode an ordinary new file gets: 0666 less the umask. Reading the
// umask sets it, so it is put back at once.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Where a link leads, as its text; false when it cannot be read.
bool link_text_of(int folder, const std::string& base, std::string& text) {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlinkat(folder, base.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      text.assign(buffer.data(), static_cast<std::size_t>(n));
      return true;
    }
    if (buffer.size() > longest_path + 1) {
      errno = ENAMETOOLONG;
      return false;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The old file itself, opened to read what it has, without following a
// link the name did not have.
int open_seen_for_reading(const place& p) {
  const int fd = ::openat(fd_of(p.folder), p.base.c_str(),
                          O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK | (p.link ? 0 : O_NOFOLLOW));
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !same_file(st, p.identity)) {
    ::close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

// Whether the file just opened for writing is the one looked at, copied
// up: an overlay file system gives a file of its lower layer a new inode
// (and drops its other links) at its first open for writing. The name led
// to the file looked at just before the open, and leads to the new inode
// now.
bool copied_up(const place& p, const struct stat& opened) {
#ifdef NC2CDL_HAVE_OVERLAY_MAGIC
  struct statfs fs;
  if (::fstatfs(fd_of(p.folder), &fs) != 0 || fs.f_type != OVERLAYFS_SUPER_MAGIC) return false;
  struct stat now;
  return ::fstatat(fd_of(p.folder), p.base.c_str(), &now, p.link ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
         now.st_dev == opened.st_dev && now.st_ino == opened.st_ino &&
         static_cast<std::uint64_t>(opened.st_dev) == p.identity.volume;
#else
  (void)p;
  (void)opened;
  return false;
#endif
}

// Whether this user may write the regular file under the name in place,
// asked without opening it for writing: on an overlay file system such an
// open would copy the file up before the operator has answered. The
// system judges the rights (ACLs and a read-only mount included); the
// inode flags that refuse writes to a file this user may otherwise write
// (immutable, append only) are read through a plain open for reading.
bool may_write_in_place(int folder, const place& p) {
  if (::faccessat(folder, p.base.c_str(), W_OK, AT_EACCESS) != 0) return false;
  const int fd = open_seen_for_reading(p);
  if (fd < 0) return errno == EACCES;  // a file this user may write but not read
  const bool refused = refuses_writes(fd);
  ::close(fd);
  if (refused) errno = EPERM;
  return !refused;
}

}  // namespace

void look(const std::string& name, place& p) {
  p = place{};
  p.name = name;
  p.seen = target::refused;
  auto refuse = [&](int error) {
    p.error = error;
    p.seen = target::refused;
  };
  if (name.empty() || name.find('\0') != std::string::npos) return refuse(ENOENT);
  if (name.size() > longest_path) return refuse(ENAMETOOLONG);
  if (name.back() == '/') {
    // A folder under the name is asked about all the same, and refused.
    struct stat st;
    p.there = ::lstat(name.c_str(), &st) == 0;
    return refuse(EISDIR);
  }
  const std::string folder_name = folder_of(name);
  p.base = base_of(name);
  const int folder = ::open(folder_name.c_str(), folder_flags);
  if (folder < 0) return refuse(errno);
  p.folder = file{handle{folder}};
  struct stat st;
  if (::fstatat(folder, p.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return refuse(errno);
    // The system may take a path whose last part it could never make.
    if (p.base.size() > name_max_in(folder)) return refuse(ENAMETOOLONG);
    p.seen = target::absent;
    return;
  }
  p.there = true;
  if (S_ISDIR(st.st_mode)) return refuse(EISDIR);
  p.link = S_ISLNK(st.st_mode);
  if (p.link) {
    if (!link_text_of(folder, p.base, p.link_text)) return refuse(errno);
    if (::fstatat(folder, p.base.c_str(), &st, 0) != 0) {
      if (errno != ENOENT) return refuse(errno);
      p.seen = target::link_to_nowhere;
      return;
    }
    if (S_ISDIR(st.st_mode)) return refuse(EISDIR);
  }
  p.identity = identity_of(st);
  if (!S_ISREG(st.st_mode)) {
    p.fifo = S_ISFIFO(st.st_mode);
    p.seen = target::device;
    return;
  }
  if (!may_write_in_place(folder, p)) return refuse(errno);
  p.seen = !p.link && st.st_nlink == 1 ? target::own_file : target::kept_file;
}

bool still_as_seen(const place& p) {
  const int folder = fd_of(p.folder);
  struct stat st;
  const bool there = ::fstatat(folder, p.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!there && errno != ENOENT) return false;
  bool same = false;
  switch (p.seen) {
    case target::absent:
      same = !there;
      break;
    case target::link_to_nowhere: {
      std::string text;
      same = there && S_ISLNK(st.st_mode) && link_text_of(folder, p.base, text) && text == p.link_text &&
             ::fstatat(folder, p.base.c_str(), &st, 0) != 0 && errno == ENOENT;
      break;
    }
    case target::own_file:
    case target::kept_file:
    case target::device:
      if (there && p.link) {
        std::string text;
        same = S_ISLNK(st.st_mode) && link_text_of(folder, p.base, text) && text == p.link_text &&
               ::fstatat(folder, p.base.c_str(), &st, 0) == 0 && same_file(st, p.identity);
      } else {
        same = there && !S_ISLNK(st.st_mode) && same_file(st, p.identity);
      }
      break;
    case target::refused:
      break;
  }
  if (!same) errno = ESTALE;
  return same;
}

file open_directly(const place& p) {
  const int folder = fd_of(p.folder);
  const int follow = p.link ? 0 : O_NOFOLLOW;
  int fd = open_for_writing_now(folder, p.base, follow);
  // A pipe that was named as the drawing waits for its reader, as writing
  // to a pipe does: that is what the operator asked for.
  if (fd < 0 && errno == ENXIO && p.fifo) fd = ::openat(folder, p.base.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | follow);
  if (fd < 0) return {};
  struct stat st;
  if (::fstat(fd, &st) != 0 || !same_file(st, p.identity)) {
    ::close(fd);
    errno = ESTALE;
    return {};
  }
  return file{handle{fd}};
}

file make_temporary(const place& p, temporary_wish wish, temporary& t) {
  // Made with no rights for others: a replaced file's own are given to it
  // once it is known whose it is.
  const mode_t mode = wish.new_file ? 0666 : 0600;
  const std::string folder_name = folder_of(p.name);
  int fd = -1;
  if (wish.elsewhere_first && elsewhere_is_another_disk(fd_of(p.folder))) fd = temporary_elsewhere(mode, t.name);
  if (fd < 0) {
    fd = unnamed_file_in(fd_of(p.folder), mode);
    t.beside = fd >= 0;
  }
  // A folder that makes no file without a name (FAT, NFS, FUSE): the
  // drawing is made in the temporary folder where that makes one, or on
  // another disk, and copied beside at the end, so that a kill during the
  // conversion leaves nothing beside it. The folder must take a new file
  // all the same.
  if (fd < 0 && ::faccessat(fd_of(p.folder), ".", W_OK | X_OK, AT_EACCESS) == 0) {
    fd = unnamed_elsewhere(mode);
    if (fd < 0 && elsewhere_is_another_disk(fd_of(p.folder))) fd = temporary_elsewhere(mode, t.name);
    t.copy_beside = fd >= 0;
  }
  if (fd < 0) {
    fd = named_file_in(fd_of(p.folder), folder_name, p.base, mode, t.name);
    t.beside = fd >= 0;
  }
  if (fd < 0 && (wish.elsewhere || errno == ENAMETOOLONG)) fd = temporary_elsewhere(mode, t.name);
  if (fd < 0) return {};
  // A file made with a name has the mode that name's folder gives; one
  // that becomes a new file gets that of any new file, where the file
  // system keeps modes at all (FAT keeps none, and refuses the call).
  if (wish.new_file && !t.name.empty()) (void)::fchmod(fd, new_file_mode());
  return file{handle{fd}};
}

bool carry_attributes(const place& p, handle out) {
  const int old_fd = open_seen_for_reading(p);
  if (old_fd < 0) return false;
  const bool ok = give_all_of(old_fd, fd_of(out));
  ::close(old_fd);
  return ok;
}

file keep_open(handle out) {
  const int fd = ::fcntl(fd_of(out), F_DUPFD_CLOEXEC, 0);
  return fd < 0 ? file{} : file{handle{fd}};
}

file copy_beside(const place& p, handle from, temporary& t) {
  std::string made;
  const int fd = copy_into_temporary_name(fd_of(from), fd_of(p.folder), folder_of(p.name), p.base, 0777, made);
  if (fd < 0) return {};
  // The one in the temporary folder goes, if it has a name there.
  if (!t.name.empty()) ::unlink(t.name.c_str());
  t.name = made;
  t.beside = true;
  t.copy_beside = false;
  return file{handle{fd}};
}

bool flush_file(handle h) { return flush_descriptor(fd_of(h)); }

bool flush_folder(const place& p) { return flush_folder_of(fd_of(p.folder)); }

move_outcome move_to_free_name(const place& p, const temporary& t, handle kept) {
  const int folder = fd_of(p.folder);
  if (t.name.empty()) {
    if (link_unnamed(fd_of(kept), folder, p.base)) return move_outcome::moved;
    return errno == EEXIST ? move_outcome::name_taken : move_outcome::not_moved;
  }
  // A link fails if anything stands under the name; a file system
  // without links gets a rename that refuses to replace, where there is one.
  const std::string from = base_of(t.name);
  if (::linkat(folder, from.c_str(), folder, p.base.c_str(), 0) == 0) {
    forget_temporary();
    ::unlinkat(folder, from.c_str(), 0);
    return move_outcome::moved;
  }
  if (errno == EEXIST) return move_outcome::name_taken;
#ifdef NC2CDL_HAVE_RENAMEAT2
  if (::renameat2(folder, from.c_str(), folder, p.base.c_str(), RENAME_NOREPLACE) == 0) {
    forget_temporary();
    return move_outcome::moved;
  }
  if (errno == EEXIST) return move_outcome::name_taken;
#endif
  return move_outcome::not_moved;
}

move_outcome move_over(const place& p, temporary& t, file& kept) {
  const int folder = fd_of(p.folder);
  const std::string folder_name = folder_of(p.name);
  std::string from = base_of(t.name);
  if (t.name.empty()) {
    // A file without a name is given one beside the old file for the
    // move, for as short a time as the move takes.
    from = link_under_temporary_name(fd_of(kept.get()), folder, folder_name, p.base);
    if (from.empty()) return move_outcome::not_moved;
  }
  auto drop_link = [&] {
    if (t.name.empty()) {
      forget_temporary();
      ::unlinkat(folder, from.c_str(), 0);
    }
  };
  // Its name in the folder is on the disk too before it takes the old one;
  // a new name need not wait.
  if (p.seen != target::absent && !flush_folder(p)) {
    const int error = errno;
    drop_link();
    errno = error;
    return move_outcome::not_moved_unflushed;
  }
  if (p.seen != target::absent && !still_as_seen(p)) {
    const int error = errno;
    drop_link();
    errno = error;
    return move_outcome::not_as_seen;
  }
  if (::renameat(folder, from.c_str(), folder, p.base.c_str()) == 0) {
    forget_temporary();
    if (p.seen != target::absent && !flush_folder(p)) return move_outcome::moved_unflushed;
    return move_outcome::moved;
  }
  // Refused: the file keeps the name it was given, as a file linked in
  // once cannot be linked in again once that name goes.
  if (t.name.empty()) {
    t.name = path_in(folder_name, from);
    t.beside = true;
  }
  return move_outcome::not_moved;
}

copy_open open_for_copy(const place& p, copy_target to, file& out) {
  const int folder = fd_of(p.folder);
  int fd = -1;
  switch (to) {
    case copy_target::existing:
      if (!still_as_seen(p)) return copy_open::not_as_seen;
      fd = open_for_writing_now(folder, p.base, p.link ? 0 : O_NOFOLLOW);
      break;
    case copy_target::created:
      if (p.seen == target::link_to_nowhere) {
        // Made where the link leads, as writing through it makes it, if it
        // still leads where it did and nothing has been made there since.
        if (!still_as_seen(p)) return copy_open::not_as_seen;
        fd = open_for_writing_now(folder, p.base, O_CREAT, 0666);
      } else {
        fd = open_for_writing_now(folder, p.base, O_CREAT | O_EXCL, 0666);
        if (fd < 0 && errno == EEXIST) return copy_open::not_as_seen;
      }
      break;
    case copy_target::new_name:
      fd = open_for_writing_now(folder, p.base, O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno == EEXIST) return copy_open::name_taken;
      break;
  }
  if (fd < 0) {
    // A name that leads elsewhere now (a link or a pipe put in its place)
    // is no file that was looked at.
    const int error = errno;
    const bool elsewhere = to == copy_target::existing && (error == ELOOP || !still_as_seen(p));
    errno = elsewhere ? ESTALE : error;
    return elsewhere ? copy_open::not_as_seen : copy_open::not_opened;
  }
  out = file{handle{fd}};
  struct stat st;
  if (::fstat(fd, &st) != 0) return copy_open::not_opened;
  // In place only into the file that was looked at; through a link to
  // nowhere only into a file just made, which nothing else has written.
  const bool right = S_ISREG(st.st_mode) && (to == copy_target::existing ? same_file(st, p.identity) || copied_up(p, st)
                                                                          : st.st_size == 0 && st.st_nlink == 1);
  if (!right) {
    out.close();
    errno = ESTALE;
    return copy_open::not_as_seen;
  }
  return copy_open::opened;
}

file_before note_file(handle h) {
  file_before p;
  struct stat st;
  if (::fstat(fd_of(h), &st) != 0) return p;
  p.noted = true;
  p.mode = st.st_mode & 07777;
  p.size = static_cast<std::uint64_t>(st.st_size);
  p.times[0] = st.st_atim.tv_sec;
  p.times[1] = st.st_atim.tv_nsec;
  p.times[2] = st.st_mtim.tv_sec;
  p.times[3] = st.st_mtim.tv_nsec;
  p.has_capability = capability_of(fd_of(h), p.capability);
  return p;
}

void give_back_privileges(handle h, const file_before& before) {
  if (!before.noted) return;
  struct stat st;
  if (::fstat(fd_of(h), &st) == 0 && (st.st_mode & 07777) != before.mode) (void)::fchmod(fd_of(h), before.mode);
  if (before.has_capability) give_capability(fd_of(h), before.capability);
}

void leave_as_it_was(handle h, const file_before& before) {
  if (!before.noted) return;
  int rc;
  while ((rc = ::ftruncate(fd_of(h), static_cast<off_t>(before.size))) != 0 && errno == EINTR) {
  }
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(before.times[0]);
  times[0].tv_nsec = static_cast<long>(before.times[1]);
  times[1].tv_sec = static_cast<time_t>(before.times[2]);
  times[1].tv_nsec = static_cast<long>(before.times[3]);
  (void)::futimens(fd_of(h), times);
}

// The ending signals wait on this thread, which alone runs at the commit:
// one copy at a time, held in room of its own, as nothing may be allocated.
namespace {
alignas(signals_held) unsigned char copy_hold[sizeof(signals_held)];
bool copy_held = false;
}  // namespace
copy_guard::copy_guard() {
  if (copy_held) return;
  new (copy_hold) signals_held;
  copy_held = true;
}
copy_guard::~copy_guard() {
  if (!copy_held) return;
  copy_held = false;
  std::launder(reinterpret_cast<signals_held*>(copy_hold))->~signals_held();
}

void remove_new_name(const place& p) { ::unlinkat(fd_of(p.folder), p.base.c_str(), 0); }

std::string keep_temporary(const place& p, const temporary& t, handle kept) {
  const int fd = fd_of(kept);
  // No wider to read than the old file: its owner where the system lets
  // this user give it (root), and no right the old file does not grant.
  struct stat old, st;
  const int old_fd = p.seen == target::kept_file || p.seen == target::own_file ? open_seen_for_reading(p) : -1;
  if (old_fd >= 0) {
    if (::fstat(old_fd, &old) == 0 && ::fstat(fd, &st) == 0) {
      // Refused to anyone but root: the file stays this user's.
      if ((st.st_uid != old.st_uid || st.st_gid != old.st_gid) && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      }
      // A file system without modes (FAT) refuses the call: its files
      // have the mount's.
      if (::fstat(fd, &st) == 0 && (st.st_mode & 07777 & ~(old.st_mode & 0666)) != 0)
        (void)::fchmod(fd, st.st_mode & old.st_mode & 0666);
    }
    ::close(old_fd);
  }
  const std::string folder_name = folder_of(p.name);
  if (!t.name.empty()) {
    // A temporary that has a name keeps it; its folder is flushed.
    const bool ok = t.beside ? flush_folder(p) : flush_folder_named(folder_of(t.name));
    if (!ok) return {};
    forget_temporary();
    return t.name;
  }
  // Linked in beside the old file, or, from another file system, in the
  // temporary folder.
  std::string base = link_under_temporary_name(fd, fd_of(p.folder), folder_name, p.base);
  if (!base.empty()) {
    if (!flush_folder(p)) {
      const int error = errno;
      ::unlinkat(fd_of(p.folder), base.c_str(), 0);
      forget_temporary();
      errno = error;
      return {};
    }
    forget_temporary();
    return path_in(folder_name, base);
  }
  const std::string elsewhere = temporary_folder();
  const int folder = ::open(elsewhere.c_str(), folder_flags);
  if (folder >= 0) {
    base = link_under_temporary_name(fd, folder, elsewhere, "nc2cdl");
    if (!base.empty() && !flush_folder_of(folder)) {
      ::unlinkat(folder, base.c_str(), 0);
      base.clear();
    }
    forget_temporary();
    ::close(folder);
    if (!base.empty()) return path_in(elsewhere, base);
  }
  // A system that links no file without a name (no /proc, no privilege to
  // link by the descriptor): a copy of it under a name beside the old file.
  return copy_under_temporary_name(fd, fd_of(p.folder), folder_name, p.base);
}

bool drop_kept(const place& p, const temporary& t, const std::string& kept) {
  (void)t;
  const std::string folder_name = folder_of(kept);
  const bool beside = folder_name == folder_of(p.name);
  const int removed = beside ? ::unlinkat(fd_of(p.folder), base_of(kept).c_str(), 0) : ::unlink(kept.c_str());
  if (removed != 0) return errno == ENOENT;
  // A folder that cannot be flushed may bring the name back after a crash,
  // with the same new drawing under it: no drawing is lost by that.
  (void)(beside ? flush_folder(p) : flush_folder_named(folder_name));
  return true;
}

void remove_temporary(const place& p, const temporary& t) {
  if (t.name.empty()) return;
  // Removed from the folder it was made in, held since, wherever that
  // folder is now.
  if (remove_registered_temporary()) return;
  if (t.beside && p.folder.is_open()) ::unlinkat(fd_of(p.folder), base_of(t.name).c_str(), 0);
}

void set_name_taken_error() { errno = EEXIST; }
void set_not_as_seen_error() { errno = ESTALE; }

}  // namespace replacement

void end_program_now(int status) {
  clean_up_now();
  _exit(status);
}

}  // namespace os
