// Runs a built program as a user meets it: in a working directory of its
// own, through pipes or under a pseudo-terminal, with a time limit on every
// wait so that a program that hangs fails its test instead of blocking it.
#pragma once

// A run's working directory is a scratch directory in every suite.
#include "scratch_dir.h"

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// How a program ended: an exit status, or the signal that ended it.
struct ending {
  int code = -1;   // -1 when a signal ended the program
  int signal = 0;  // 0 when the program exited
  bool operator==(const ending&) const = default;
};
inline ending exited(int code) { return {code, 0}; }
inline ending killed_by(int sig) { return {-1, sig}; }
void PrintTo(const ending& e, std::ostream* os);

// What becomes of a standard output stream of the program.
enum class stream_end {
  caught,       // read by the test
  reader_gone,  // a pipe whose reading end was closed before anything was written
  closed,       // no descriptor at all
};

// Every member has a default, so that a test names only what it needs.
struct program_options {
  std::filesystem::path dir{};               // the working directory; empty: this process's own
  std::string input{};                       // all of standard input, fed through a pipe
  std::optional<rlim_t> file_size_limit{};   // RLIMIT_FSIZE, in bytes, for every file the program writes
  bool stdin_closed = false;                 // no descriptor 0 at all; input is then unused
  stream_end out = stream_end::caught;
  stream_end err = stream_end::caught;
  std::vector<std::string> environment{};    // NAME=value, over this process's own environment
  bool one_core = false;                     // the program may run on one processor core only
  std::optional<uid_t> user{};               // run as this user (and the group of that number); needs root
  std::vector<int> ignored_signals{};        // started with these ignored, as nohup starts a program
};

struct program_result {
  std::string out, err;
  int status = -1;  // the exit status; -1 when a signal ended the program
  int signal = 0;
  ending end() const { return {status, signal}; }
};

// A program running with pipes on its three standard streams: its input is
// fed and its outputs are read while the test waits for a text or for the
// end. Killed if it is still running when this goes.
class piped_process {
 public:
  piped_process(const std::string& binary, const std::vector<std::string>& args, const program_options& options);
  ~piped_process();
  piped_process(const piped_process&) = delete;
  piped_process& operator=(const piped_process&) = delete;

  // What the program has written to stdout so far.
  const std::string& out() const { return result_.out; }
  // Feeds and reads until stdout holds `text`; false if the program closes
  // its outputs or the time runs out first.
  bool wait_for_output(std::string_view text);
  void send_signal(int sig);
  pid_t pid() const { return pid_; }
  // Feeds and reads to the end and waits for the program to end.
  program_result finish();

 private:
  // One round of feeding and reading; false when nothing is left to do.
  bool pump(int timeout_ms);

  pid_t pid_ = -1;
  bool ended_ = false;
  std::string input_;
  std::string_view left_;
  int to_program_ = -1;
  int from_program_[2] = {-1, -1};
  program_result result_;
};

// Whether the user could start the binary and work in the folder: every
// folder on the way to each must let that user through. Empty when so,
// else why not. Needs root.
std::string why_user_cannot_run(uid_t user, const std::string& binary, const std::filesystem::path& dir);

// Runs the program to its end.
program_result run_program(const std::string& binary, const std::vector<std::string>& args,
                           const program_options& options);

// The same text as a terminal shows it: its output processing turns every
// line feed into CR LF.
std::string on_terminal(std::string_view text);

// A run under a pseudo-terminal of its own, which is its stdin, stdout,
// stderr and controlling terminal. Killed if it is still running when this
// goes.
class pty_run {
 public:
  pty_run(const std::string& binary, const std::filesystem::path& dir, const std::vector<int>& ignored_signals = {});
  ~pty_run();
  pty_run(const pty_run&) = delete;
  pty_run& operator=(const pty_run&) = delete;

  // Everything the terminal has shown so far, typed input echoed included.
  const std::string& screen() const { return screen_; }

  // Reads the screen until it holds `text` behind the part already waited
  // for; false if the program ends or the time runs out first.
  bool wait_for(std::string_view text);
  // Waits until the program has put the terminal into non-canonical mode
  // without echo, that is, until it waits for a single key.
  bool wait_until_raw();

  // Types the bytes on the keyboard.
  void type(std::string_view keys);
  void send_signal(int sig);

  // Reads the screen to its end and waits for the program to end.
  ending finish();

  // The terminal's settings, read through the master side.
  termios settings() const;
  // The terminal's foreground process group: the one its keys signal.
  pid_t foreground_group() const;
  // Bytes typed but never read by the program; meaningful after finish().
  std::size_t unread_input() const;

 private:
  bool read_some(int timeout_ms);
  bool ended();

  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<ending> end_;
  std::string screen_;
  std::size_t waited_ = 0;  // screen_ up to here has been waited for
  bool screen_closed_ = false;
};

// Whether two sets of terminal settings are the same in every field that a
// program can change.
bool same_settings(const termios& a, const termios& b);
