// One run of the converter: the dialogue, opening and closing both files,
// and the one place where outcomes become messages and exit statuses.
#include "run/dialogue.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cdl/drawing_file.h"
#include "run/answer_key.h"
#include "run/parallel_convert.h"

namespace {

constexpr std::string_view banner =
    "\n"
    "Conversion program for nc to cdl file (3d only), ver 2.0\n"
    "***** NC tool path to CDL wireframe drawing *****\n";

enum class run_outcome {
  completed,
  no_name,             // the input ended before a name was read
  nc_not_opened,       // "Can't open file" with the NC file name
  overwrite_refused,
  drawing_not_opened,  // "Can't open file" with the drawing file name
  nc_read_failed,
  drawing_failed,      // a write or the close of the drawing file failed
};

// The open NC file `ff`; closed when the run ends, whatever the path.
class nc_file {
 public:
  explicit nc_file(int fd) : fd_(fd) {}
  ~nc_file() {
    if (fd_ >= 0) ::close(fd_);
  }
  nc_file(const nc_file&) = delete;
  nc_file& operator=(const nc_file&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// A name with a NUL in it names no file: opening the part in front of the
// NUL would open a different one.
bool names_a_path(const std::string& name) { return name.find('\0') == std::string::npos; }

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the NC file for reading and tells what it is; a directory opens
// but cannot be read.
int open_nc_file(const std::string& f, struct stat& st) {
  if (!names_a_path(f)) return -1;
  int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0 && (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether anything stands under the name, a link pointing nowhere
// included: such a name is asked about, never silently written through.
bool exists(const std::string& g) {
  struct stat st;
  return lstat(g.c_str(), &st) == 0;
}

// Whether the name leads to the NC file itself (another spelling, a link).
bool is_nc_file(const std::string& g, const struct stat& nc) {
  struct stat st;
  return stat(g.c_str(), &st) == 0 && same_file(st, nc);
}

// Creates the drawing file, or empties it once it is known not to be the NC
// file. A file that was not there when asked about must still not be there:
// one that appeared meanwhile was never confirmed.
int create_drawing_file(const std::string& g, bool confirmed, const struct stat& nc) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | (confirmed ? 0 : O_EXCL);
  int fd = ::open(g.c_str(), flags, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || same_file(st, nc) || (S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

run_outcome convert_files(console& con, const std::string& f, const std::string& g) {
  struct stat nc;
  nc_file ff(open_nc_file(f, nc));
  if (ff.fd() < 0) return run_outcome::nc_not_opened;

  if (!names_a_path(g) || is_nc_file(g, nc)) return run_outcome::drawing_not_opened;
  const bool confirmed = exists(g);
  if (confirmed) {
    con.say("File already exits! Overwrite it?(y/n):");
    answer_key overw = read_answer_key(con);
    con.say(overw.echo);
    con.say("\n");
    if (!confirms_overwrite(overw)) return run_outcome::overwrite_refused;
  }

  int gg_fd = create_drawing_file(g, confirmed, nc);
  if (gg_fd < 0) return run_outcome::drawing_not_opened;
  drawing_file gg(gg_fd);
  con.say("Processing.....");

  if (convert_in_parallel(ff.fd(), gg, default_parallel_settings()) == conversion_outcome::read_failed)
    return run_outcome::nc_read_failed;
  return gg.close() == close_outcome::ok ? run_outcome::completed : run_outcome::drawing_failed;
}

// The one message of the program and every exit status.
int report(console& con, run_outcome outcome, const std::string& f, const std::string& g) {
  switch (outcome) {
    case run_outcome::completed:
      return status_completed;
    case run_outcome::nc_not_opened:
      con.say("Can't open file " + f + "\n");
      return status_failed;
    case run_outcome::drawing_not_opened:
      con.say("Can't open file " + g + "\n");
      return status_failed;
    case run_outcome::no_name:
    case run_outcome::overwrite_refused:
    case run_outcome::nc_read_failed:
      return status_failed;
    case run_outcome::drawing_failed:
      return status_drawing_failed;
  }
  return status_failed;
}

}  // namespace

int run_conversion(console& con) {
  con.say(banner);
  con.say("Input file name: ");
  std::optional<std::string> f = con.read_word();
  if (!f) return report(con, run_outcome::no_name, {}, {});
  con.say("Input new file name: ");
  std::optional<std::string> g = con.read_word();
  if (!g) return report(con, run_outcome::no_name, *f, {});
  return report(con, convert_files(con, *f, *g), *f, *g);
}
