// Runs the built nc2cdl as a user meets it: in a scratch directory of its
// own, either through pipes or under a pseudo-terminal.
#pragma once

#include "scratch_dir.h"

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

// The console texts, each whole, as the program writes them to a pipe.
inline constexpr std::string_view banner =
    "\n"
    "Conversion program for nc to cdl file (3d only), ver 2.0\n"
    "***** NC tool path to CDL wireframe drawing *****\n";
inline constexpr std::string_view ask_nc_name = "Input file name: ";
inline constexpr std::string_view ask_drawing_name = "Input new file name: ";
inline constexpr std::string_view overwrite_question = "File already exits! Overwrite it?(y/n):";
inline constexpr std::string_view processing = "Processing.....";
inline std::string cant_open(std::string_view name) { return "Can't open file " + std::string(name) + "\n"; }

// The same text as a terminal shows it: its output processing turns every
// line feed into CR LF.
std::string on_terminal(std::string_view text);

// How the program ended: an exit status, or the signal that ended it.
struct ending {
  int code = -1;   // -1 when a signal ended the program
  int signal = 0;  // 0 when the program exited
  bool operator==(const ending&) const = default;
};
inline ending exited(int code) { return {code, 0}; }
inline ending killed_by(int sig) { return {-1, sig}; }
void PrintTo(const ending& e, std::ostream* os);


// A drawing left by an earlier run, dated long ago, so that a file left
// alone can be told from one written again with the same bytes.
inline constexpr std::string_view old_drawing =
    "VIEW 1,1,0,0,0,1,0,0,0,1\r\n"
    "LINE  1.000,2.000,3.000,4.000,5.000,6.000,10,1,1\r\n";
void put_old_drawing(const scratch_dir& dir, std::string_view name);
testing::AssertionResult old_drawing_untouched(const scratch_dir& dir, std::string_view name);

// The bytes of a file in tests/program/fixtures.
std::string fixture(std::string_view name);

// A run through pipes: stdin is fed from the given bytes, stdout and stderr
// are caught apart.
struct piped_run {
  std::string out, err;
  ending end;
};
piped_run run_piped(const scratch_dir& dir, std::string_view input);
piped_run run_with_stdin_closed(const scratch_dir& dir);

// A run through pipes whose surroundings have gone wrong.
enum class console_end {
  caught,       // read by the test
  reader_gone,  // a pipe whose reading end was closed before anything was written
  closed,       // no descriptor at all
};
struct pipe_setup {
  std::optional<std::string_view> input;  // none: stdin closed
  console_end out = console_end::caught;
  console_end err = console_end::caught;
  std::optional<rlim_t> file_size_limit;  // in bytes, for every file the program writes
};
piped_run run_piped(const scratch_dir& dir, const pipe_setup& setup);

// A run under a pseudo-terminal of its own, which is its stdin, stdout,
// stderr and controlling terminal. Every wait gives up after a generous
// time, so that a program that hangs fails its test instead of blocking it.
class pty_run {
 public:
  explicit pty_run(const scratch_dir& dir);
  ~pty_run();  // kills a program that is still running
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
