// Faults for the program tests, loaded into nc2cdl with LD_PRELOAD: reads
// of one file that fail after N bytes, writes of another that fail after N
// bytes, a close that fails, threads that cannot be started, and a file
// that appears under a name while the conversion runs. Environment:
//
//   NC2CDL_FAULT_READ_FILE    reads of a file whose name begins so are counted
//   NC2CDL_FAULT_READ_AFTER   bytes they give; the read at that byte fails (EIO)
//   NC2CDL_FAULT_READ_HOLD    1: that read waits for a signal instead of failing
//   NC2CDL_FAULT_READ_UNNAMED 1: a file without a name counts as the READ_FILE too
//                             (the temporary drawing, read back for a copy)
//   NC2CDL_FAULT_WRITE_FILE   writes to a file whose name begins so are counted, at its
//                             position or at a place (pwrite) alike
//   NC2CDL_FAULT_WRITE_AFTER  bytes each such file takes; the write at that byte fails
//   NC2CDL_FAULT_WRITE_ERROR  ENOSPC (the default) or EIO
//   NC2CDL_FAULT_WRITE_NAMED  1: only a file of exactly that name counts (the old
//                             drawing written in place, not its temporary, with a
//                             name or without)
//   NC2CDL_FAULT_WRITE_HOLD   1: the write at that byte waits (see WAIT_FOR) instead of
//                             failing, and then goes on
//   NC2CDL_FAULT_WAIT_FOR     a held read or write waits until a file of this name
//                             exists (at most a minute), then goes on as if no fault
//                             were set; without it a held read waits for a signal
//   NC2CDL_FAULT_CLOSE_FILE   closing a file whose name begins so fails (EIO)
//   NC2CDL_FAULT_CLOSE_NAMED  1: only a file of exactly that name counts (the old
//                             drawing written in place, not its temporary)
//   NC2CDL_FAULT_THREADS      threads that start; every one after fails (EAGAIN)
//   NC2CDL_FAULT_APPEAR       at the first counted write, a file is made under this name
//   NC2CDL_FAULT_NEW_AFTER    bytes that operator new gives; every later call throws std::bad_alloc
//   NC2CDL_FAULT_FSYNC_OF     which flushes count: "folder", "temporary" (a file without
//                             a name, or one named as a temporary: "NAME.XXXXXX") or a
//                             file's own name; every flush is noted
//   NC2CDL_FAULT_FSYNC_NTH    the counted flush of that number (1 the first) fails
//   NC2CDL_FAULT_FSYNC_ERROR  EROFS (the default) or EIO
//   NC2CDL_FAULT_FSYNC_HOLD   1: that flush waits (see WAIT_FOR) instead of failing
//   NC2CDL_FAULT_LINK_ERROR   every link (linkat) fails: EPERM, ENOSPC or ENOENT
//   NC2CDL_FAULT_FIFO_AT_OPEN a name: just before the first open of a file of that own
//                             name for writing (not creating it), a pipe with a name
//                             takes its place
//   NC2CDL_FAULT_NO_TMPFILE   1: no file without a name can be made (EOPNOTSUPP), as on
//                             FAT or NFS
//   NC2CDL_FAULT_UNLINK_ERROR removing a name of a temporary ("NAME.XXXXXX") fails:
//                             EROFS, EIO, EPERM, ENOSPC or ENOENT
//   NC2CDL_FAULT_LOG          a file that gets a line for each counted call:
//                             "read N", "write N", "thread", "no thread", "fsync
//                             folder", "fsync temporary", "fsync file NAME", "fsync
//                             failed", "fsync held", "link refused", "pipe swapped in",
//                             "unlink refused"
//
// A name is the file's own name (not its folder), as /proc/self/fd shows
// it, so that "part.cdl" also takes the temporary "part.cdl.XXXXXX". A file
// without a name (made with O_TMPFILE, "#12345 (deleted)" in /proc) is the
// drawing being written: it counts as the WRITE_FILE and the CLOSE_FILE. A
// read or write that reaches the byte is cut short there, as a disk that
// fills does; the next one fails.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <utility>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

using read_fn = ssize_t (*)(int, void*, size_t);
using write_fn = ssize_t (*)(int, const void*, size_t);
using write_at_fn = ssize_t (*)(int, const void*, size_t, off_t);
using close_fn = int (*)(int);
using thread_fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
using fsync_fn = int (*)(int);
using linkat_fn = int (*)(int, const char*, int, const char*, int);
using openat_fn = int (*)(int, const char*, int, ...);
using unlink_fn = int (*)(const char*);
using unlinkat_fn = int (*)(int, const char*, int);

constexpr unsigned long long never = std::numeric_limits<unsigned long long>::max();

template <typename F>
F next_definition(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

unsigned long long number_from(const char* name, unsigned long long otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

const char* text_from(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? text : nullptr;
}

// An error number given by its name; `otherwise` when none is set.
int error_named(const char* name, int otherwise) {
  const char* text = text_from(name);
  if (text == nullptr) return otherwise;
  for (const auto& [word, number] : {std::pair{"EROFS", EROFS}, std::pair{"EIO", EIO}, std::pair{"EPERM", EPERM},
                                     std::pair{"ENOSPC", ENOSPC}, std::pair{"ENOENT", ENOENT}}) {
    if (std::strcmp(text, word) == 0) return number;
  }
  return EIO;
}

struct settings {
  read_fn real_read = next_definition<read_fn>("read");
  write_fn real_write = next_definition<write_fn>("write");
  write_at_fn real_write_at = next_definition<write_at_fn>("pwrite64");
  close_fn real_close = next_definition<close_fn>("close");
  thread_fn real_thread = next_definition<thread_fn>("pthread_create");
  fsync_fn real_fsync = next_definition<fsync_fn>("fsync");
  linkat_fn real_linkat = next_definition<linkat_fn>("linkat");
  // The program asks for 64-bit offsets, which makes its openat this call.
  openat_fn real_openat = next_definition<openat_fn>("openat64");

  const char* read_file = text_from("NC2CDL_FAULT_READ_FILE");
  unsigned long long read_after = number_from("NC2CDL_FAULT_READ_AFTER", never);
  bool read_hold = number_from("NC2CDL_FAULT_READ_HOLD", 0) != 0;
  bool read_unnamed = number_from("NC2CDL_FAULT_READ_UNNAMED", 0) != 0;
  bool write_named = number_from("NC2CDL_FAULT_WRITE_NAMED", 0) != 0;
  bool write_hold = number_from("NC2CDL_FAULT_WRITE_HOLD", 0) != 0;
  const char* wait_for = text_from("NC2CDL_FAULT_WAIT_FOR");
  const char* write_file = text_from("NC2CDL_FAULT_WRITE_FILE");
  unsigned long long write_after = number_from("NC2CDL_FAULT_WRITE_AFTER", never);
  int write_error = text_from("NC2CDL_FAULT_WRITE_ERROR") != nullptr &&
                            std::strcmp(std::getenv("NC2CDL_FAULT_WRITE_ERROR"), "EIO") == 0
                        ? EIO
                        : ENOSPC;
  const char* close_file = text_from("NC2CDL_FAULT_CLOSE_FILE");
  bool close_named = number_from("NC2CDL_FAULT_CLOSE_NAMED", 0) != 0;
  unsigned long long threads = number_from("NC2CDL_FAULT_THREADS", never);
  const char* appear = text_from("NC2CDL_FAULT_APPEAR");
  const char* log = text_from("NC2CDL_FAULT_LOG");
  unsigned long long new_after = number_from("NC2CDL_FAULT_NEW_AFTER", never);
  const char* fsync_of = text_from("NC2CDL_FAULT_FSYNC_OF");
  unsigned long long fsync_nth = number_from("NC2CDL_FAULT_FSYNC_NTH", 1);
  int fsync_error = error_named("NC2CDL_FAULT_FSYNC_ERROR", EROFS);
  bool fsync_hold = number_from("NC2CDL_FAULT_FSYNC_HOLD", 0) != 0;
  int link_error = error_named("NC2CDL_FAULT_LINK_ERROR", 0);
  const char* fifo_at_open = text_from("NC2CDL_FAULT_FIFO_AT_OPEN");
  bool no_tmpfile = number_from("NC2CDL_FAULT_NO_TMPFILE", 0) != 0;
  int unlink_error = error_named("NC2CDL_FAULT_UNLINK_ERROR", 0);
  unlink_fn real_unlink = next_definition<unlink_fn>("unlink");
  unlinkat_fn real_unlinkat = next_definition<unlinkat_fn>("unlinkat");
};

const settings& config() {
  static const settings s;
  return s;
}

std::atomic<unsigned long long> bytes_read{0}, threads_started{0}, bytes_given{0}, fsyncs_counted{0};
std::atomic<bool> appeared{false}, released{false}, fifo_swapped{false};

// A held call: noted, then waits until the file to wait for exists.
void wait_for_release(const char* path) {
  struct stat st {};
  for (int tick = 0; tick < 6000 && stat(path, &st) != 0; ++tick) {
    timespec pause_for{0, 10 * 1000 * 1000};
    nanosleep(&pause_for, nullptr);
  }
  released = true;
}

// The bytes written so far to each file that counts: the temporary drawing
// and, where it is copied over the old one in place, the drawing itself,
// each of which takes the whole drawing.
struct written_file {
  dev_t dev = 0;
  ino_t ino = 0;
  std::atomic<unsigned long long> bytes{0};
};
written_file written_files[16];
pthread_mutex_t written_lock = PTHREAD_MUTEX_INITIALIZER;

std::atomic<unsigned long long>& bytes_written_to(int fd) {
  struct stat st {};
  fstat(fd, &st);
  pthread_mutex_lock(&written_lock);
  written_file* found = &written_files[15];
  for (written_file& f : written_files) {
    if (f.dev == st.st_dev && f.ino == st.st_ino) {
      found = &f;
      break;
    }
    if (f.dev == 0 && f.ino == 0) {
      f.dev = st.st_dev;
      f.ino = st.st_ino;
      found = &f;
      break;
    }
  }
  pthread_mutex_unlock(&written_lock);
  return found->bytes;
}

// The file's own name as /proc/self/fd shows it ("#123 (deleted)" for one
// without a name); empty when it cannot be read.
bool own_name(int fd, char* name, size_t room) {
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  const char* slash = std::strrchr(path, '/');
  const char* own = slash != nullptr ? slash + 1 : path;
  const size_t length = std::min(std::strlen(own), room - 1);
  std::memcpy(name, own, length);
  name[length] = '\0';
  return true;
}

// Whether a file's own name is that of a temporary: a dot and six letters
// or digits at its end.
bool named_as_temporary(const char* name) {
  const std::size_t length = std::strlen(name);
  if (length < 8 || name[length - 7] != '.') return false;
  for (std::size_t i = length - 6; i < length; ++i)
    if (std::isalnum(static_cast<unsigned char>(name[i])) == 0) return false;
  return true;
}

// Whether the open file's own name begins with `prefix`, or, when
// `unnamed_too`, the file has no name.
bool is_file(int fd, const char* prefix, bool unnamed_too = false, bool exact = false) {
  char name[4096];
  if (prefix == nullptr || !own_name(fd, name, sizeof name)) return false;
  constexpr char deleted[] = " (deleted)";
  const std::size_t length = std::strlen(name);
  if (unnamed_too && name[0] == '#' && length > sizeof deleted &&
      std::strcmp(name + length - (sizeof deleted - 1), deleted) == 0)
    return true;
  if (exact) return std::strcmp(name, prefix) == 0;
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

void note(const char* what, long long n) {
  const settings& s = config();
  if (s.log == nullptr) return;
  char line[320];
  const int size = n < 0 ? std::snprintf(line, sizeof line, "%s\n", what)
                         : std::snprintf(line, sizeof line, "%s %lld\n", what, n);
  if (size < 0 || static_cast<size_t>(size) >= sizeof line) return;
  const int fd = open(s.log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  (void)!s.real_write(fd, line, static_cast<size_t>(size));
  s.real_close(fd);
}

// How much of a call of n bytes may go through, with `done` bytes already
// through and the fault at byte `after`; 0 means the call fails.
size_t allowed(std::atomic<unsigned long long>& done, unsigned long long after, size_t n) {
  const unsigned long long before = done.load();
  if (before >= after) return 0;
  return static_cast<size_t>(std::min<unsigned long long>(n, after - before));
}

// The same for writes, which several threads make at once: the bytes
// that may go through are counted before the call, so that two calls
// never both take the room that is left.
size_t claimed(std::atomic<unsigned long long>& done, unsigned long long after, size_t n) {
  unsigned long long before = done.load();
  for (;;) {
    if (before >= after) return 0;
    const auto may = static_cast<size_t>(std::min<unsigned long long>(n, after - before));
    if (done.compare_exchange_weak(before, before + may)) return may;
  }
}

void make_appear(const char* name) {
  if (name == nullptr || appeared.exchange(true)) return;
  const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return;
  constexpr char text[] = "a file that appeared meanwhile\n";
  (void)!config().real_write(fd, text, sizeof text - 1);
  config().real_close(fd);
}

// A counted write of n bytes to fd, of which write_part(may) writes the
// first `may`: cut short at the fault's byte, and failing from there on.
template <typename part_fn>
ssize_t counted_write(size_t n, int fd, part_fn write_part) {
  const settings& s = config();
  make_appear(s.appear);
  std::atomic<unsigned long long>& bytes_written = bytes_written_to(fd);
  if (released) return write_part(n);
  const size_t may = n == 0 ? 0 : claimed(bytes_written, s.write_after, n);
  if (n > 0 && may == 0 && s.write_hold && s.wait_for != nullptr) {
    note("write held", -1);
    wait_for_release(s.wait_for);
    return write_part(n);
  }
  if (n > 0 && may == 0) {
    note("write failed", -1);
    errno = s.write_error;
    return -1;
  }
  const ssize_t put = write_part(may);
  note("write", put);
  return put;
}


// Before an open of `path` in `folder` with `flags`: where the fault asks
// for it, a pipe with a name takes the place of the file.
void maybe_swap_in_pipe(int folder, const char* path, int flags) {
  const settings& s = config();
  if (s.fifo_at_open == nullptr || (flags & O_ACCMODE) == O_RDONLY || (flags & O_CREAT) != 0) return;
  const char* slash = std::strrchr(path, '/');
  if (std::strcmp(slash != nullptr ? slash + 1 : path, s.fifo_at_open) != 0 || fifo_swapped.exchange(true)) return;
  if (unlinkat(folder, path, 0) == 0 && mkfifoat(folder, path, 0644) == 0) note("pipe swapped in", -1);
}

}  // namespace

extern "C" {

// Every flush is noted; the counted one of the chosen number fails or
// waits.
int fsync(int fd) {
  const settings& s = config();
  struct stat st {};
  char name[256] = "";
  char what[300];
  const bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  const bool temporary = !folder && (is_file(fd, "\x01", true) || (own_name(fd, name, sizeof name) && named_as_temporary(name)));
  if (folder) {
    std::snprintf(what, sizeof what, "fsync folder");
  } else if (temporary) {
    std::snprintf(what, sizeof what, "fsync temporary");
  } else {
    own_name(fd, name, sizeof name);
    std::snprintf(what, sizeof what, "fsync file %s", name);
  }
  note(what, -1);
  const bool counts = s.fsync_of != nullptr && ((folder && std::strcmp(s.fsync_of, "folder") == 0) ||
                                               (temporary && std::strcmp(s.fsync_of, "temporary") == 0) ||
                                               (!folder && !temporary && std::strcmp(s.fsync_of, name) == 0));
  if (counts && fsyncs_counted.fetch_add(1) + 1 == s.fsync_nth && !released) {
    if (s.fsync_hold && s.wait_for != nullptr) {
      note("fsync held", -1);
      wait_for_release(s.wait_for);
      return s.real_fsync(fd);
    }
    note("fsync failed", -1);
    errno = s.fsync_error;
    return -1;
  }
  return s.real_fsync(fd);
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  const settings& s = config();
  if (s.link_error != 0) {
    note("link refused", -1);
    errno = s.link_error;
    return -1;
  }
  return s.real_linkat(from_folder, from, to_folder, to, flags);
}

// Removing the name of a temporary fails with the chosen error.
bool unlink_refused(const char* path) {
  const settings& s = config();
  const char* base = std::strrchr(path, '/');
  if (s.unlink_error == 0 || !named_as_temporary(base != nullptr ? base + 1 : path)) return false;
  note("unlink refused", -1);
  errno = s.unlink_error;
  return true;
}

int unlink(const char* path) { return unlink_refused(path) ? -1 : config().real_unlink(path); }

int unlinkat(int folder, const char* path, int flags) {
  return unlink_refused(path) ? -1 : config().real_unlinkat(folder, path, flags);
}

int openat(int folder, const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    mode = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  if ((flags & O_TMPFILE) == O_TMPFILE && config().no_tmpfile) {
    errno = EOPNOTSUPP;
    return -1;
  }
  maybe_swap_in_pipe(folder, path, flags);
  return config().real_openat(folder, path, flags, mode);
}


ssize_t read(int fd, void* into, size_t n) {
  const settings& s = config();
  if (!is_file(fd, s.read_file, s.read_unnamed) || released) return s.real_read(fd, into, n);
  const size_t may = n == 0 ? 0 : allowed(bytes_read, s.read_after, n);
  if (n > 0 && may == 0) {
    note(s.read_hold ? "read held" : "read failed", -1);
    if (s.read_hold && s.wait_for != nullptr) {
      wait_for_release(s.wait_for);
      return s.real_read(fd, into, n);
    }
    if (s.read_hold) {
      for (;;) pause();
    }
    errno = EIO;
    return -1;
  }
  const ssize_t got = s.real_read(fd, into, may);
  if (got > 0) bytes_read += static_cast<unsigned long long>(got);
  note("read", got);
  return got;
}

// What a build with _FORTIFY_SOURCE calls instead of read.
ssize_t __read_chk(int fd, void* into, size_t n, size_t room) {
  if (n > room) std::abort();
  return read(fd, into, n);
}

ssize_t write(int fd, const void* bytes, size_t n) {
  const settings& s = config();
  if (!is_file(fd, s.write_file, !s.write_named, s.write_named)) return s.real_write(fd, bytes, n);
  return counted_write(n, fd, [&](size_t may) { return s.real_write(fd, bytes, may); });
}

// A write at a place counts as any other: the file takes N bytes in all,
// wherever they go. The program asks for 64-bit offsets, which makes its
// pwrite this call.
ssize_t pwrite64(int fd, const void* bytes, size_t n, off_t at) {
  const settings& s = config();
  if (!is_file(fd, s.write_file, !s.write_named, s.write_named)) return s.real_write_at(fd, bytes, n, at);
  return counted_write(n, fd, [&](size_t may) { return s.real_write_at(fd, bytes, may, at); });
}

// The file is closed all the same, as after a failed write-back on a
// network file system.
int close(int fd) {
  const settings& s = config();
  if (!is_file(fd, s.close_file, !s.close_named, s.close_named)) return s.real_close(fd);
  s.real_close(fd);
  note("close failed", -1);
  errno = EIO;
  return -1;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument) {
  const settings& s = config();
  if (threads_started.fetch_add(1) >= s.threads) {
    note("no thread", -1);
    return EAGAIN;
  }
  note("thread", -1);
  return s.real_thread(thread, attributes, start, argument);
}

}  // extern "C"

// Memory from operator new, as far as NC2CDL_FAULT_NEW_AFTER allows; the
// library's own settings come from getenv and need none.
void* operator new(std::size_t n) {
  if (bytes_given.fetch_add(n) + n > config().new_after) {
    note("no memory", -1);
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
