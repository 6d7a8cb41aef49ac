// A drawing appears under its name only when it is complete: it is written
// to a temporary file first (without a name where the system allows) and
// put under its name after a successful close. A signal while converting,
// SIGKILL included, leaves the name as it was; refused memory too; the replaced
// file keeps its permission bits, owner and group, a link keeps pointing
// where it did, a drawing that is no regular file is written in place, a
// file that appears under a new name meanwhile is never replaced, and a
// drawing the operator may not write is not replaced through its folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "injected_faults.h"
#include "program_run.h"
#include "work_files.h"

namespace {

// Whether the program holds open a file in the directory, other than the
// NC program, that has at least one byte: the temporary drawing, with a
// name ("part.cdl.XXXXXX") or without one ("#12345 (deleted)").
bool temporary_written(pid_t pid, const scratch_dir& dir) {
  const std::string folder = dir.path().string() + "/";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (ec || target.rfind(folder, 0) != 0 || target.find(".nc") != std::string::npos) continue;
    struct stat st;
    if (stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) return true;
  }
  return false;
}

// Waits, for a generous time, until the run has written part of the drawing.
bool wait_for_temporary(pid_t pid, const scratch_dir& dir) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!temporary_written(pid, dir)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct signal_case {
  int sig;
  const char* why;
};

const signal_case signals_while_converting[] = {
    {SIGINT, "Ctrl-C at the terminal, which is no longer read raw"},
    {SIGTERM, "ended by the system or another user"},
    {SIGHUP, "the terminal's session hung up"},
    {SIGQUIT, "Ctrl-\\ at the terminal"},
    {SIGUSR1, "a user's signal, which ends a program that does not expect it"},
    {SIGUSR2, "the other user's signal"},
    {SIGALRM, "a timer's alarm"},
    {SIGVTALRM, "a virtual timer's alarm"},
    {SIGXCPU, "the processor time limit reached (ulimit -t)"},
};

// The NC file's reading is held 300 KB in, by the fault library, once
// part of the drawing is written: the signal comes while the conversion
// runs, however fast the machine. The program ends by the signal, as it
// would without a handler, and takes its temporary file with it.
TEST(ReplaceWhenComplete, SignalWhileConvertingEndsTheRunByItAndLeavesTheDirectoryAsItWas) {
  // On threads, and on this thread alone.
  for (const conversion_path& path : {conversion_paths[0], conversion_paths[2]}) {
    SCOPED_TRACE(path.why);
    for (const signal_case& c : signals_while_converting) {
      SCOPED_TRACE(c.why);
      for (const long_run& r : long_runs) {
        SCOPED_TRACE(r.why());
        scratch_dir dir, log;
        const auto before = r.lay_out(dir);
        std::vector<std::string> faults = path.faults;
        faults.insert(faults.end(), {"NC2CDL_FAULT_READ_FILE=part.nc", "NC2CDL_FAULT_READ_AFTER=300000",
                                     "NC2CDL_FAULT_READ_HOLD=1"});
        program_options options = with_faults(faults, log);
        options.dir = dir.path();
        options.input = r.input();
        piped_process run(nc2cdl, {}, options);
        ASSERT_TRUE(run.wait_for_output(processing)) << run.out();
        ASSERT_TRUE(wait_for_temporary(run.pid(), dir));
        run.send_signal(c.sig);
        const program_result result = run.finish();
        EXPECT_EQ(result.end(), killed_by(c.sig));
        EXPECT_EQ(result.out, r.up_to_processing());
        EXPECT_EQ(snapshot(dir), before);
      }
    }
  }
}

// Feeds the bytes into a pipe that is also open for reading here, so that
// the writing never blocks for good; false if they are not taken in time.
bool feed(int fd, std::string_view bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno != EAGAIN && errno != EINTR) {
      return false;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

// A folder whose NC program comes through a named pipe, open here for
// reading too so that neither this open nor the program's waits, and an
// old drawing to confirm; the pipe's descriptor, or -1.
int nc_through_a_pipe(const scratch_dir& dir) {
  if (mkfifo((dir / "part.nc").c_str(), 0644) != 0) return -1;
  put_old_drawing(dir, "part.cdl");
  return open((dir / "part.nc").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

// The same without the fault library: the NC program comes through a
// named pipe that the test keeps open, so that the conversion is still
// waiting for the rest of it when the signal comes.
TEST(ReplaceWhenComplete, SignalWhileTheNcProgramStillComesThroughAPipeLeavesTheDrawingAsItWas) {
  for (const signal_case& c : signals_while_converting) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    const int nc = nc_through_a_pipe(dir);
    ASSERT_GE(nc, 0);
    program_options options;
    options.dir = dir.path();
    options.input = "part.nc\npart.cdl\ny";
    piped_process run(nc2cdl, {}, options);
    ASSERT_TRUE(run.wait_for_output(processing)) << run.out();
    EXPECT_TRUE(feed(nc, zigzag_nc(long_program)));
    EXPECT_TRUE(wait_for_temporary(run.pid(), dir));
    run.send_signal(c.sig);
    const program_result result = run.finish();
    close(nc);
    EXPECT_EQ(result.end(), killed_by(c.sig));
    EXPECT_EQ(result.out, confirmed_prompts() + std::string(processing));
    EXPECT_TRUE(old_drawing_untouched(dir, "part.cdl"));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"part.cdl", "part.nc"}));
  }
}

mode_t current_umask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

struct mode_case {
  std::optional<mode_t> mode;  // of the confirmed drawing; none: a new name
  const char* why;
};

const mode_case modes[] = {
    {0640, "readable by the group only"},
    {0600, "private to its owner"},
    {0664, "writable by the group"},
    {0755, "executable bits are permission bits too"},
    {std::nullopt, "a new name: what the umask leaves of 0666, as for any new file"},
};

TEST(ReplaceWhenComplete, ReplacedDrawingKeepsItsPermissionBits) {
  for (const mode_case& c : modes) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    put_worked_example(dir);
    if (c.mode) {
      put_old_drawing(dir, "part.cdl");
      ASSERT_EQ(chmod((dir / "part.cdl").c_str(), *c.mode), 0);
    }
    const program_result run = run_piped(dir, c.mode ? "part.nc\npart.cdl\ny" : "part.nc\npart.cdl\n");
    EXPECT_EQ(run.end(), exited(0));
    EXPECT_EQ(dir.read("part.cdl"), worked_example_drawing());
    struct stat st;
    ASSERT_EQ(stat((dir / "part.cdl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode.value_or(0666 & ~current_umask()));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"part.cdl", "part.nc"}));
  }
}

// Replaced by root, a drawing of another user's stays theirs and their
// group's: a group that may read it keeps reading it.
TEST(ReplaceWhenComplete, ReplacedDrawingKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  scratch_dir dir;
  put_worked_example(dir);
  put_old_drawing(dir, "part.cdl");
  ASSERT_EQ(chown((dir / "part.cdl").c_str(), 1234, 5678), 0);
  ASSERT_EQ(chmod((dir / "part.cdl").c_str(), 0640), 0);
  const program_result run = run_piped(dir, "part.nc\npart.cdl\ny");
  EXPECT_EQ(run.end(), exited(0));
  EXPECT_EQ(dir.read("part.cdl"), worked_example_drawing());
  struct stat st;
  ASSERT_EQ(stat((dir / "part.cdl").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

struct link_case {
  std::string_view target;      // what the link part.cdl holds
  std::string_view chain;       // a link that target is, to this; empty: none
  std::string_view replaced;    // the file that gets the drawing
  std::vector<std::string> names;  // every name afterwards
  const char* why;
};

const link_case links[] = {
    {"sub/real.cdl", "", "sub/real.cdl", {"part.cdl", "part.nc", "sub", "sub/real.cdl"},
     "a link into another folder: the file there is replaced, in its own folder"},
    {"next.cdl", "sub/real.cdl", "sub/real.cdl", {"next.cdl", "part.cdl", "part.nc", "sub", "sub/real.cdl"},
     "a link to a link: the file at the end of the chain"},
    {"sub/gone.cdl", "", "sub/gone.cdl", {"part.cdl", "part.nc", "sub", "sub/gone.cdl"},
     "a link to nowhere: the file it names is made, as writing through it would"},
};

// Every name under the directory, folders and links included.
std::vector<std::string> all_names(const scratch_dir& dir) {
  std::vector<std::string> names;
  for (const auto& [name, state] : snapshot(dir)) names.push_back(name);
  return names;
}

TEST(ReplaceWhenComplete, LinkToADrawingStaysALinkAndTheFileItLeadsToIsReplaced) {
  for (const link_case& c : links) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    put_worked_example(dir);
    std::filesystem::create_directory(dir / "sub");
    ASSERT_EQ(symlink(std::string(c.target).c_str(), (dir / "part.cdl").c_str()), 0);
    if (!c.chain.empty()) {
      ASSERT_EQ(symlink(std::string(c.chain).c_str(), (dir / c.target).c_str()), 0);
    }
    if (c.replaced != "sub/gone.cdl") {
      put_old_drawing(dir, c.replaced);
      ASSERT_EQ(chmod((dir / c.replaced).c_str(), 0640), 0);
    }
    const program_result run = run_piped(dir, "part.nc\npart.cdl\ny");
    EXPECT_EQ(run.end(), exited(0));
    EXPECT_EQ(run.out, confirmed_prompts() + std::string(processing));
    EXPECT_EQ(dir.read(c.replaced), worked_example_drawing());
    EXPECT_EQ(std::filesystem::read_symlink(dir / "part.cdl"), c.target);
    if (!c.chain.empty()) {
      EXPECT_EQ(std::filesystem::read_symlink(dir / c.target), c.chain);
    }
    EXPECT_EQ(all_names(dir), c.names);
    if (c.replaced != "sub/gone.cdl") {
      struct stat st;
      ASSERT_EQ(stat((dir / c.replaced).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, 0640u);
    }
  }
}

// The temporary name is the drawing's and ".XXXXXX", cut to fit: a name
// of 255 bytes, the longest a file name may be, is written as before.
TEST(ReplaceWhenComplete, LongestFileNameIsWrittenThoughItsTemporaryNameIsCut) {
  const std::string drawing = std::string(251, 'd') + ".cdl";
  for (bool confirmed : {true, false}) {
    SCOPED_TRACE(confirmed ? "a confirmed drawing" : "a new name");
    scratch_dir dir;
    put_worked_example(dir);
    if (confirmed) put_old_drawing(dir, drawing);
    const program_result run = run_piped(dir, "part.nc\n" + drawing + (confirmed ? "\ny" : "\n"));
    EXPECT_EQ(run.end(), exited(0));
    EXPECT_EQ(run.out, (confirmed ? confirmed_prompts() : prompts()) + std::string(processing));
    EXPECT_EQ(dir.read(drawing), worked_example_drawing());
    EXPECT_EQ(dir.names(), (std::vector<std::string>{drawing, "part.nc"}));
  }
}

// The names in /dev that begin with "null.": a temporary file for /dev/null would be one.
std::vector<std::string> beside_dev_null() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("null.", 0) == 0) names.push_back(name);
  }
  return names;
}

// Reads a named pipe to its end in a process of its own and keeps what it
// read in a file; gives up if nothing opens the pipe.
pid_t read_fifo_into(const std::filesystem::path& fifo, const std::filesystem::path& into) {
  const pid_t reader = fork();
  if (reader != 0) return reader;
  alarm(60);
  const int in = open(fifo.c_str(), O_RDONLY);
  const int out = open(into.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  char buffer[65536];
  ssize_t n;
  while (in >= 0 && out >= 0 && (n = read(in, buffer, sizeof buffer)) > 0) {
    if (write(out, buffer, static_cast<std::size_t>(n)) != n) _exit(1);
  }
  _exit(in >= 0 && out >= 0 ? 0 : 1);
}

enum class not_regular { dev_null, dev_stdout, fifo };

struct in_place_case {
  not_regular kind;
  std::string_view name;
  const char* why;
};

const in_place_case in_place[] = {
    {not_regular::dev_null, "/dev/null", "the drawing thrown away, as asked"},
    {not_regular::dev_stdout, "/dev/stdout", "the drawing on stdout, behind the console texts"},
    {not_regular::fifo, "part.cdl", "a named pipe in the folder, read by another program"},
};

// Nothing could be moved over these: they are written in place, as
// before, and no temporary file is made beside them.
TEST(ReplaceWhenComplete, DrawingThatIsNoRegularFileIsWrittenInPlace) {
  const std::string drawing = zigzag_drawing(long_program);
  for (const in_place_case& c : in_place) {
    SCOPED_TRACE(c.why);
    scratch_dir dir, caught;
    dir.write("part.nc", zigzag_nc(long_program));
    pid_t reader = -1;
    if (c.kind == not_regular::fifo) {
      ASSERT_EQ(mkfifo((dir / "part.cdl").c_str(), 0644), 0);
      reader = read_fifo_into(dir / "part.cdl", caught / "read");
      ASSERT_GT(reader, 0);
    }
    const auto dev_before = beside_dev_null();
    const program_result run = run_piped(dir, "part.nc\n" + std::string(c.name) + "\ny");
    EXPECT_EQ(run.end(), exited(0));
    EXPECT_EQ(run.out, confirmed_prompts() + std::string(processing) +
                           (c.kind == not_regular::dev_stdout ? drawing : std::string()));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(beside_dev_null(), dev_before);
    if (c.kind == not_regular::fifo) {
      int status = 0;
      waitpid(reader, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      EXPECT_EQ(caught.read("read"), drawing);
      EXPECT_TRUE(std::filesystem::is_fifo(dir / "part.cdl"));
      EXPECT_EQ(dir.names(), (std::vector<std::string>{"part.cdl", "part.nc"}));
    } else {
      EXPECT_EQ(dir.names(), std::vector<std::string>{"part.nc"});
    }
  }
}

// The name was free when the operator gave it, so nobody confirmed
// replacing what stands there now: the fault library makes a file under
// it at the first write of the drawing.
TEST(ReplaceWhenComplete, FileThatAppearsUnderANewNameMeanwhileIsRefusedNeverReplaced) {
  // On threads, and on this thread alone.
  for (const conversion_path& path : {conversion_paths[0], conversion_paths[2]}) {
    SCOPED_TRACE(path.why);
    scratch_dir dir, log;
    dir.write("part.nc", zigzag_nc(long_program));
    std::vector<std::string> faults = path.faults;
    faults.insert(faults.end(), {"NC2CDL_FAULT_WRITE_FILE=new.cdl", "NC2CDL_FAULT_APPEAR=new.cdl"});
    program_options options = with_faults(faults, log);
    options.input = "part.nc\nnew.cdl\n";
    const program_result run = run_piped(dir, options);
    EXPECT_EQ(run.end(), exited(1));
    EXPECT_EQ(run.out, prompts() + std::string(processing) + cant_open("new.cdl"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.read("new.cdl"), "a file that appeared meanwhile\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"new.cdl", "part.nc"}));
  }
}

// Moving a file into place takes only the right to write its folder. A
// drawing that the operator may not write (here: root's, run as nobody in
// a folder open to all; or one of the operator's own without write
// permission) could not be opened for writing, and still cannot: the run
// ends as before with "Can't open file" and the drawing as it was.
TEST(ReplaceWhenComplete, DrawingTheOperatorMayNotWriteIsNotReplacedThroughItsFolder) {
  scratch_dir dir;
  put_worked_example(dir);
  put_old_drawing(dir, "part.cdl");
  program_options options;
  options.input = "part.nc\npart.cdl\ny";
  if (geteuid() == 0) {
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    if (const std::string why = why_user_cannot_run(65534, nc2cdl, dir.path()); !why.empty()) GTEST_SKIP() << why;
    options.user = 65534;
  } else {
    ASSERT_EQ(chmod((dir / "part.cdl").c_str(), 0444), 0);
  }
  const auto before = snapshot(dir);
  const program_result run = run_piped(dir, options);
  EXPECT_EQ(run.end(), exited(1));
  EXPECT_EQ(run.out, confirmed_prompts() + cant_open("part.cdl"));
  EXPECT_EQ(snapshot(dir), before);
}

// Whether the program can make its temporary drawing without a name in
// the folder: then not even SIGKILL leaves anything behind.
bool unnamed_files_in(const scratch_dir& dir) {
#ifdef NC2CDL_HAVE_O_TMPFILE
  const int fd = open(dir.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return true;
#else
  (void)dir;
  return false;
#endif
}

// SIGKILL cannot be caught: nothing is left only because the drawing being
// written has no name yet.
TEST(ReplaceWhenComplete, SigkillWhileConvertingLeavesNothingWhereTheFileHasNoNameYet) {
  for (const long_run& r : long_runs) {
    SCOPED_TRACE(r.why());
    scratch_dir dir, log;
    if (!unnamed_files_in(dir)) GTEST_SKIP() << "no file without a name here: a killed run leaves its temporary file";
    const auto before = r.lay_out(dir);
    program_options options = with_faults({"NC2CDL_FAULT_READ_FILE=part.nc", "NC2CDL_FAULT_READ_AFTER=300000",
                                            "NC2CDL_FAULT_READ_HOLD=1"},
                                           log);
    options.dir = dir.path();
    options.input = r.input();
    piped_process run(nc2cdl, {}, options);
    ASSERT_TRUE(run.wait_for_output(processing)) << run.out();
    ASSERT_TRUE(wait_for_temporary(run.pid(), dir));
    run.send_signal(SIGKILL);
    EXPECT_EQ(run.finish().end(), killed_by(SIGKILL));
    EXPECT_EQ(snapshot(dir), before);
  }
}

// Started with signals ignored, as nohup starts a program: they stay
// ignored, and the run goes on to its end.
TEST(ReplaceWhenComplete, SignalIgnoredAtTheStartStaysIgnoredWhileConverting) {
  scratch_dir dir;
  const int nc = nc_through_a_pipe(dir);
  ASSERT_GE(nc, 0);
  program_options options;
  options.dir = dir.path();
  options.input = "part.nc\npart.cdl\ny";
  options.ignored_signals = {SIGHUP, SIGTERM, SIGUSR1};
  piped_process run(nc2cdl, {}, options);
  ASSERT_TRUE(run.wait_for_output(processing)) << run.out();
  const std::string program = zigzag_nc(long_program);
  EXPECT_TRUE(feed(nc, std::string_view(program).substr(0, program.size() / 2)));
  EXPECT_TRUE(wait_for_temporary(run.pid(), dir));
  for (int sig : options.ignored_signals) run.send_signal(sig);
  EXPECT_TRUE(feed(nc, std::string_view(program).substr(program.size() / 2)));
  close(nc);
  const program_result result = run.finish();
  EXPECT_EQ(result.end(), exited(0));
  EXPECT_EQ(result.out, confirmed_prompts() + std::string(processing));
  EXPECT_EQ(dir.read("part.cdl"), zigzag_drawing(long_program));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"part.cdl", "part.nc"}));
}

struct memory_case {
  unsigned long long bytes;  // that operator new gives
  int status;
  bool converting;  // whether "Processing....." was shown
  const char* why;
};

const memory_case memory_refused[] = {
    {0, 1, false, "no memory at all: the run cannot begin"},
    {2'000'000, 255, true, "memory runs out partway through the conversion"},
};

// No refused memory ends the program with an abort: the run ends with
// its status, and the folder is as it was.
TEST(ReplaceWhenComplete, MemoryRefusedEndsTheRunWithItsStatusAndLeavesTheDirectoryAsItWas) {
  for (const conversion_path& path : conversion_paths) {
    SCOPED_TRACE(path.why);
    for (const memory_case& c : memory_refused) {
      SCOPED_TRACE(c.why);
      // The per-line loop on one core needs less than that.
      if (c.converting && path.one_core) continue;
      for (const long_run& r : long_runs) {
        SCOPED_TRACE(r.why());
        scratch_dir dir, log;
        const auto before = r.lay_out(dir);
        std::vector<std::string> faults = path.faults;
        faults.push_back("NC2CDL_FAULT_NEW_AFTER=" + std::to_string(c.bytes));
        program_options options = with_faults(faults, log);
        options.one_core = path.one_core;
        options.input = r.input();
        const program_result run = run_piped(dir, options);
        EXPECT_EQ(run.end(), exited(c.status));
        if (c.converting) {
          EXPECT_EQ(run.out, r.up_to_processing());
        } else {
          EXPECT_EQ(run.out.find(processing), std::string::npos);
        }
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(snapshot(dir), before);
      }
    }
  }
}

}  // namespace
