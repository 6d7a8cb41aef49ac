// Files as the operating system gives them: handles, reading and writing
// with interrupted calls retried, opening, identity and existence. Every
// system call the programs make goes through src/os.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace os {

// An open file or standard stream, not owned: a file descriptor on POSIX
// systems, a HANDLE on Windows.
struct handle {
  std::intptr_t value = -1;
  bool valid() const { return value != -1; }
};

handle standard_input();
handle standard_output();
handle standard_error();  // cdl2svg's messages; nc2cdl writes nothing there

// Whether all that was written reached its file: the drawing, the picture.
enum class write_outcome { ok, failed };

// What one read gave: size 0 without failed is the end of the file.
struct read_result {
  std::size_t size = 0;
  bool failed = false;
};

// Reads at most n bytes, as many as one call gives; an interrupted call is
// retried.
read_result read_some(handle h, char* into, std::size_t n);

// Writes all n bytes, retrying short and interrupted writes. False when the
// file refused them (a full disk, a reader gone). `written`, where given,
// gets how many bytes the system took before it refused: only those have
// changed the file.
bool write_all(handle h, const char* bytes, std::size_t n, std::size_t* written = nullptr);

// Back to the first byte, for a second pass over a regular file. False for
// a pipe or a terminal.
bool rewind(handle h);

// Where the next write to h goes, when h is a regular file that takes
// writes at any place (not one opened to append); empty for a pipe, a
// terminal or a device, which take bytes only in order.
std::optional<std::uint64_t> write_position(handle h);

// Writes all n bytes at byte `at` of a file that write_position placed, as
// write_all writes them; several threads may write to different places of
// one file at once. The file's position afterwards is not defined:
// set_write_position sets it.
bool write_all_at(handle h, const char* bytes, std::size_t n, std::uint64_t at);

// The kind of file system a regular file h is on, where the system tells:
// in memory (tmpfs), where room set aside is memory filled ahead of the
// writes that fill it again; run by a program of its own (FUSE), whose
// drivers need not keep a write past the end as the system promises (FAT
// through fusefat refuses some and leaves stale bytes in the gap of
// others); or any other, a disk's.
enum class file_system_kind { disk, memory, user_space };
file_system_kind file_system_of(handle h);

// The next write to h goes to byte `at`.
bool set_write_position(handle h, std::uint64_t at);

// Asks the file system to set aside room on the disk for the bytes [at,
// at + n) of a regular file being written, without changing its size, so
// that the writes there cost the system less. Not every system or file
// system can; a refusal (a full disk, say) may have set aside some of the
// room all the same.
enum class set_aside_outcome { set, refused, not_here };
set_aside_outcome set_aside(handle h, std::uint64_t at, std::uint64_t n);

// The size of a regular file; empty for anything else.
std::optional<std::uint64_t> size_of(handle h);

// The file ends at byte `size`: the room set aside behind it is given back.
bool end_file_at(handle h, std::uint64_t size);

// An open file, owned: closed when it goes.
class file {
 public:
  file() = default;
  explicit file(handle h) : h_(h) {}
  file(file&& other) noexcept : h_(other.h_) { other.h_ = {}; }
  file& operator=(file&& other) noexcept {
    if (this != &other) {
      close();
      h_ = other.h_;
      other.h_ = {};
    }
    return *this;
  }
  ~file() { close(); }
  file(const file&) = delete;
  file& operator=(const file&) = delete;

  handle get() const { return h_; }
  bool is_open() const { return h_.valid(); }
  // False when the system reported a failure on closing.
  bool close();

 private:
  handle h_;
};

enum class file_kind { regular, directory, other };

// Tells two names or handles of one file apart from two files: the volume
// and the file's number on it.
struct file_identity {
  std::uint64_t volume = 0, index = 0;
  bool operator==(const file_identity&) const = default;
};

struct file_status {
  file_kind kind = file_kind::other;
  file_identity identity;
};

std::optional<file_status> status_of(handle h);
// Of the file the name leads to, links followed.
std::optional<file_status> status_of_name(const std::string& name);

// Whether anything stands under the name, without following it: a link that
// points nowhere exists too.
bool name_exists(const std::string& name);

// Opens an existing file for reading; not open when that fails. A name that
// cannot be a path (one with a NUL in it) opens nothing.
file open_for_reading(const std::string& name);

// A file of the program's own that no name leads to, open for reading and
// writing from its first byte and gone once closed: a drawing to be read
// back at once. Not open when the system has none to give.
file open_scratch_file();

// The system's error number of the last call that failed here, and its text.
int last_error();
// Sets the error that last_error() gives, as it was before a call that may change it.
void restore_error(int error);
std::string error_text(int error);

}  // namespace os
