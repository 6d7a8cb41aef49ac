// nc2cdl.exe on a console: wine gives a program started on a terminal a
// Windows console on it, so the dialogue is driven through a
// pseudo-terminal as a user types it, with the names read by ReadConsoleW
// and the overwrite key by ReadConsoleInputW.
//
// Not driven here, as wine's console cannot give them (the key decoding
// is tested on console input records instead): Ctrl-C as a key (wine
// makes it the event that ends the program), the window being closed, and
// Ctrl-Z ending a line of input (wine's line editing does not pass it on).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// The screen as the user reads it: wine hides and shows the cursor around
// every write, clears to the end of each line and moves over trailing
// blanks instead of writing them, and the terminal adds CRs.
std::string as_read(std::string_view screen) {
  std::string text;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    const char c = screen[i];
    if (c == '\r') continue;
    if (c != '\x1b') {
      text.push_back(c);
      continue;
    }
    if (i + 1 < screen.size() && screen[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < screen.size() && !(screen[end] >= '@' && screen[end] <= '~')) ++end;
      if (end == screen.size()) break;
      if (screen[end] == 'C') {
        const std::string_view count = screen.substr(i + 2, end - i - 2);
        text.append(count.empty() ? 1 : static_cast<std::size_t>(std::stoi(std::string(count))), ' ');
      }
      i = end;
    } else if (i + 1 < screen.size() && screen[i + 1] == ']') {
      const std::size_t bell = screen.find('\a', i);
      if (bell == std::string_view::npos) break;
      i = bell;
    } else {
      ++i;  // a two-byte sequence
    }
  }
  return text;
}

// How the program is started on the console.
enum class started {
  // From a Command Prompt: cmd.exe shares the console, as it does on
  // Windows whenever a user types the program's name.
  from_command_prompt,
  // On a console of its own, as Explorer starts it: under wine, a program
  // started on a terminal is the only process of its console.
  alone,
};

// nc2cdl.exe on a pseudo-terminal of its own, as wide as wine needs to
// break no line. The program discards keys typed before it reads one, and
// under wine a key typed the moment the question shows may still count as
// typed before: a key is typed again until the program shows it took one.
class console_run {
 public:
  // `program` and `args`: another program than nc2cdl.exe, started alone.
  explicit console_run(const scratch_dir& dir, started how = started::from_command_prompt,
                       const char* other = nullptr, const std::vector<std::string>& args = {}) {
    const char* program = other ? other : how == started::alone ? NC2CDL_BINARY : NC2CDL_IN_COMMAND_PROMPT;
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string where = dir.path().string();
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 200;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      if (chdir(where.c_str()) != 0) _exit(126);
      execv(program, argv.data());
      _exit(127);
    }
    if (pid_ < 0) ADD_FAILURE() << "forkpty failed";
  }
  ~console_run() {
    if (pid_ > 0 && !end_) {
      kill(pid_, SIGKILL);
      int status;
      waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) close(master_);
  }
  console_run(const console_run&) = delete;
  console_run& operator=(const console_run&) = delete;

  std::string screen() const { return as_read(raw_); }

  // Until the screen, as read, shows `text` behind what was waited for.
  bool wait_for(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);  // wine moves over trailing blanks
    const auto deadline = steady::now() + patience;
    for (;;) {
      const std::string shown = screen();
      const std::size_t at = shown.find(text, waited_);
      if (at != std::string::npos) {
        waited_ = at + text.size();
        return true;
      }
      if (closed_ || steady::now() >= deadline) return false;
      read_some(50ms);
    }
  }

  // Wine makes the terminal raw when the program first reads the console.
  bool wait_until_raw() {
    const auto deadline = steady::now() + patience;
    while (steady::now() < deadline && !closed_) {
      termios now{};
      if (tcgetattr(master_, &now) == 0 && (now.c_lflag & (ICANON | ECHO)) == 0) return true;
      read_some(5ms);
    }
    return false;
  }

  void type(std::string_view keys) {
    while (!keys.empty()) {
      const ssize_t n = write(master_, keys.data(), keys.size());
      if (n <= 0) {
        ADD_FAILURE() << "cannot type on the terminal";
        return;
      }
      keys.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // Types a key again until the screen, as read, changes: wine's cursor
  // sequences after the question are no sign of the key.
  void press(std::string_view keys) {
    for (int attempt = 0; attempt < 40 && !closed_; ++attempt) {
      const std::size_t before = screen().size();
      type(keys);
      const auto until = steady::now() + 500ms;
      while (screen().size() == before && !closed_ && steady::now() < until) read_some(20ms);
      if (screen().size() != before) return;
    }
  }

  // Whether the program is still running after the given time.
  bool still_running_after(std::chrono::milliseconds wait) {
    const auto until = steady::now() + wait;
    while (!closed_ && steady::now() < until) read_some(20ms);
    int status = 0;
    return !closed_ && waitpid(pid_, &status, WNOHANG) == 0;
  }

  ending finish() {
    const auto deadline = steady::now() + patience;
    while (!closed_ && steady::now() < deadline) read_some(50ms);
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        end_ = WIFSIGNALED(status) ? killed_by(WTERMSIG(status)) : exited(WEXITSTATUS(status));
        return *end_;
      }
      if (steady::now() >= deadline) {
        ADD_FAILURE() << "nc2cdl.exe did not end in time; killed";
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        end_ = killed_by(SIGKILL);
        return *end_;
      }
      std::this_thread::sleep_for(5ms);
    }
  }

 private:
  static constexpr auto patience = 30s;

  void read_some(std::chrono::milliseconds timeout) {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return;
    char buffer[4096];
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got > 0) {
      raw_.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      closed_ = true;  // EIO: the program has closed its side
    }
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::optional<ending> end_;
  std::string raw_;
  std::size_t waited_ = 0;
  bool closed_ = false;
};

std::string dialogue(std::string_view nc, std::string_view drawing) {
  return std::string(banner) + std::string(ask_nc_name) + std::string(nc) + "\n" + std::string(ask_drawing_name) +
         std::string(drawing) + "\n";
}

// Types the first line once the console reads its input; false if it
// never does.
bool type_names(console_run& run, std::string_view line) {
  if (!run.wait_for(ask_nc_name) || !run.wait_until_raw()) return false;
  run.type(line);
  return true;
}

TEST(WindowsConsole, NewDrawingIsWrittenWithoutAQuestion) {
  scratch_dir dir;
  dir.write("part.nc", fixture("dos_text.nc"));
  console_run run(dir);
  ASSERT_TRUE(type_names(run, "part.nc\r"));
  ASSERT_TRUE(run.wait_for(ask_drawing_name));
  run.type("part.cdl\r");
  EXPECT_EQ(run.finish(), exited(0));
  EXPECT_EQ(run.screen(), dialogue("part.nc", "part.cdl") + std::string(processing));
  EXPECT_EQ(dir.read("part.cdl"), fixture("dos_text.cdl"));
}

struct console_key_case {
  std::string_view keys;  // what is typed at the question
  std::string_view echo;  // what the program shows of the key
  bool confirms;
  const char* why;
};

const console_key_case console_keys[] = {
    {"y", "y", true, "y confirms"},
    {"Y", "Y", true, "so does Y"},
    {"n", "n", false, "n refuses"},
    {"\r", "", false, "Enter refuses and shows nothing"},
    {"\x1b[A", "^[", false, "a cursor key has no character: it refuses"},
    {"\x1b[11~", "^[", false, "so has a function key"},
    {"\xc3\xa9", "\xc3\xa9", false, "\xc3\xa9 refuses and shows as itself"},
    {"yes\r", "y", true, "only the first key is taken"},
};

TEST(WindowsConsole, OverwriteKeyIsReadRawAndEchoedByTheProgram) {
  for (const auto& c : console_keys) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    dir.write("part.nc", fixture("worked_example.nc"));
    put_old_drawing(dir, "part.cdl");
    console_run run(dir);
    ASSERT_TRUE(type_names(run, "part.nc\r"));
    ASSERT_TRUE(run.wait_for(ask_drawing_name));
    run.type("part.cdl\r");
    ASSERT_TRUE(run.wait_for(overwrite_question));
    run.press(c.keys);
    EXPECT_EQ(run.finish(), exited(c.confirms ? 0 : 1));
    EXPECT_EQ(run.screen(), dialogue("part.nc", "part.cdl") + std::string(overwrite_question) +
                                         std::string(c.echo) + "\n" +
                                         (c.confirms ? std::string(processing) : std::string()));
    if (c.confirms) {
      EXPECT_EQ(dir.read("part.cdl"), fixture("worked_example.cdl"));
    } else {
      EXPECT_TRUE(old_drawing_untouched(dir, "part.cdl"));
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"part.cdl", "part.nc"}));
  }
}

// Both names typed on one line: the second is shown where it is taken, so
// that the question is seen to be about it.
TEST(WindowsConsole, BothNamesOnOneLine) {
  scratch_dir dir;
  dir.write("part.nc", fixture("worked_example.nc"));
  put_old_drawing(dir, "part.cdl");
  console_run run(dir);
  ASSERT_TRUE(type_names(run, "part.nc part.cdl\r"));
  ASSERT_TRUE(run.wait_for(overwrite_question));
  run.press("y");
  EXPECT_EQ(run.finish(), exited(0));
  EXPECT_EQ(run.screen(), dialogue("part.nc part.cdl", "part.cdl") + std::string(overwrite_question) +
                                       "y\n" + std::string(processing));
  EXPECT_EQ(dir.read("part.cdl"), fixture("worked_example.cdl"));
}

// The console gives UTF-16, which the program reads as UTF-8 names.
TEST(WindowsConsole, NamesBeyondAsciiAreTypedAsCharacters) {
  scratch_dir dir;
  dir.write("\xc3\xa9" "bauche.nc", fixture("worked_example.nc"));  // ébauche.nc
  console_run run(dir);
  ASSERT_TRUE(type_names(run, "\xc3\xa9" "bauche.nc\r"));
  ASSERT_TRUE(run.wait_for(ask_drawing_name));
  run.type("\xc3\xa9" "bauche.cdl\r");
  EXPECT_EQ(run.finish(), exited(0));
  EXPECT_EQ(run.screen(),
            dialogue("\xc3\xa9" "bauche.nc", "\xc3\xa9" "bauche.cdl") + std::string(processing));
  EXPECT_EQ(dir.read("\xc3\xa9" "bauche.cdl"), fixture("worked_example.cdl"));
}

TEST(WindowsConsole, MissingNcFileIsNamedInTheMessage) {
  scratch_dir dir;
  console_run run(dir);
  ASSERT_TRUE(type_names(run, "gone.nc\r"));
  ASSERT_TRUE(run.wait_for(ask_drawing_name));
  run.type("part.cdl\r");
  EXPECT_EQ(run.finish(), exited(1));
  EXPECT_EQ(run.screen(), dialogue("gone.nc", "part.cdl") + cant_open("gone.nc"));
  EXPECT_TRUE(dir.names().empty());
}

// Keys typed before the question are no answer to it: here a "y" typed
// with the names, which would replace the drawing unasked.
TEST(WindowsConsole, KeysTypedAheadAreDiscarded) {
  scratch_dir dir;
  dir.write("part.nc", fixture("worked_example.nc"));
  put_old_drawing(dir, "part.cdl");
  console_run run(dir);
  ASSERT_TRUE(type_names(run, "part.nc part.cdl\ryyy"));
  ASSERT_TRUE(run.wait_for(overwrite_question));
  std::this_thread::sleep_for(500ms);
  run.press("n");
  EXPECT_EQ(run.finish(), exited(1));
  EXPECT_EQ(run.screen(), dialogue("part.nc part.cdl", "part.cdl") + std::string(overwrite_question) + "n\n");
  EXPECT_TRUE(old_drawing_untouched(dir, "part.cdl"));
}

// Ctrl-C while the drawing is written: the NC file is a pipe that the test
// holds open, so that the conversion waits for more when the key comes.
// The temporary file goes, the old drawing stays as it was, and the status
// is that of a program Ctrl-C ended (0xC000013A, of which the Linux side
// sees the low byte). The program runs alone on its console: wine's cmd
// /c, which Ctrl-C reaches too, ends with status 0 instead of passing on
// the program's.
TEST(WindowsConsole, CtrlCDuringTheConversionLeavesTheOldDrawing) {
  scratch_dir dir;
  ASSERT_EQ(mkfifo((dir / "part.nc").c_str(), 0600), 0);
  const int nc = open((dir / "part.nc").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(nc, 0);
  const std::string start = "%\nG00 X0 Y0 Z5.\nX1.\n";
  ASSERT_EQ(write(nc, start.data(), start.size()), static_cast<ssize_t>(start.size()));
  put_old_drawing(dir, "part.cdl");
  console_run run(dir, started::alone);
  ASSERT_TRUE(type_names(run, "part.nc part.cdl\r"));
  ASSERT_TRUE(run.wait_for(overwrite_question));
  run.press("y");
  ASSERT_TRUE(run.wait_for(processing));
  // The temporary file stands beside the drawing once the run writes.
  for (int wait = 0; wait < 1000 && dir.names().size() < 3; ++wait) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(dir.names().size(), 3u);
  run.type("\x03");
  EXPECT_EQ(run.finish(), exited(0x3A));
  close(nc);
  EXPECT_TRUE(old_drawing_untouched(dir, "part.cdl"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"part.cdl", "part.nc"}));
}

// Windows gives Ctrl-C at the question as a key, which refuses; wine gives
// it as the event that ends the program. Either way nothing is written.
// Alone on its console, as above; a refusal by the key would then leave
// the window open until a key closes it.
TEST(WindowsConsole, CtrlCAtTheQuestionWritesNothing) {
  scratch_dir dir;
  dir.write("part.nc", fixture("worked_example.nc"));
  put_old_drawing(dir, "part.cdl");
  console_run run(dir, started::alone);
  ASSERT_TRUE(type_names(run, "part.nc part.cdl\r"));
  ASSERT_TRUE(run.wait_for(overwrite_question));
  run.press("\x03");
  if (run.still_running_after(1s)) run.press("x");
  const ending end = run.finish();
  EXPECT_TRUE(end == exited(1) || end == exited(0x3A)) << testing::PrintToString(end);
  EXPECT_TRUE(old_drawing_untouched(dir, "part.cdl"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"part.cdl", "part.nc"}));
}

// Started from Explorer, the console window closes with the program: the
// program says whether the drawing was written, by its name, and the
// window stays until a key is pressed. From a Command Prompt (every test
// above) nothing of this shows.
TEST(WindowsConsole, ConsoleOfItsOwnStaysUntilAKeyIsPressed) {
  struct own_console_case {
    std::string_view names;        // the line typed at the first prompt
    std::string_view answer;       // the key at the overwrite question, if asked
    std::string_view shown;        // what shows after the second name
    std::string_view closing_key;  // the key that closes the window
    int status;
    const char* why;
  };
  const std::string closing = "Press any key to close this window.";
  const own_console_case cases[] = {
      {"part.nc new.cdl\r", "", "Processing.....\nThe drawing new.cdl was written.\n", "x", 0,
       "a new drawing written"},
      {"part.nc part.cdl\r", "y", "File already exits! Overwrite it?(y/n):y\nProcessing.....\n"
       "The drawing part.cdl was written.\n", "\r", 0, "a drawing replaced; Enter closes"},
      {"part.nc part.cdl\r", "n", "File already exits! Overwrite it?(y/n):n\n\n"
       "The drawing part.cdl was not written.\n", " ", 1, "the overwrite refused"},
      {"prat.nc new.cdl\r", "", "Can't open file prat.nc\n\nThe drawing new.cdl was not written.\n", "q", 1,
       "a mistyped NC file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    dir.write("part.nc", fixture("worked_example.nc"));
    put_old_drawing(dir, "part.cdl");
    console_run run(dir, started::alone);
    ASSERT_TRUE(type_names(run, c.names));
    if (!c.answer.empty()) {
      ASSERT_TRUE(run.wait_for(overwrite_question));
      run.press(c.answer);
    }
    ASSERT_TRUE(run.wait_for(closing));
    EXPECT_TRUE(run.still_running_after(1s)) << "the window closed before a key was pressed";
    const std::string typed(c.names.substr(0, c.names.size() - 1));
    const std::string second(typed.substr(typed.find(' ') + 1));
    EXPECT_EQ(run.screen(), dialogue(typed, second) + std::string(c.shown) + closing);
    run.press(c.closing_key);
    EXPECT_EQ(run.finish(), exited(c.status));
    EXPECT_EQ(dir.read("part.nc"), fixture("worked_example.nc"));
    if (c.status == 0) {
      EXPECT_EQ(dir.read(second), fixture("worked_example.cdl"));
    } else {
      EXPECT_TRUE(old_drawing_untouched(dir, "part.cdl"));
    }
  }
}

// A drawing dropped on cdl2svg.exe: started alone with its one name, it
// writes the picture beside the drawing, says so, and its window stays
// until a key is pressed, whether or not the picture was written.
TEST(WindowsConsole, DrawingDroppedOnCdl2svgIsDrawnBesideIt) {
  const std::string closing = "Press any key to close this window.";
  struct dropped_case {
    const char* name;
    const char* shown;
    int status;
  } const cases[] = {
      {"part.cdl", "The picture part.svg was written.\n", 0},
      {"missing.cdl", "cdl2svg: cannot open missing.cdl: ", 1},  // and the system's reason
  };
  for (const dropped_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_dir dir;
    dir.write("part.cdl", fixture("worked_example.cdl"));
    console_run run(dir, started::alone, CDL2SVG_BINARY, {c.name});
    ASSERT_TRUE(run.wait_for(closing));
    EXPECT_TRUE(run.still_running_after(1s)) << "the window closed before a key was pressed";
    const std::string screen = run.screen();
    EXPECT_EQ(screen.substr(0, std::string_view(c.shown).size()), c.shown) << screen;
    EXPECT_TRUE(screen.ends_with("\n" + closing)) << screen;
    run.press("x");
    EXPECT_EQ(run.finish(), exited(c.status));
    EXPECT_EQ(std::filesystem::exists(dir / "part.svg"), c.status == 0);
  }
}

// Names in double quotes, as the Command Prompt writes them and as a file
// dragged into the console window arrives: the blanks are part of the name.
TEST(WindowsConsole, NamesInDoubleQuotesKeepTheirBlanks) {
  scratch_dir dir;
  dir.write("my part.nc", fixture("dos_text.nc"));
  console_run run(dir);
  ASSERT_TRUE(type_names(run, "\"my part.nc\"\r"));
  ASSERT_TRUE(run.wait_for(ask_drawing_name));
  run.type("\"my part.cdl\"\r");
  EXPECT_EQ(run.finish(), exited(0));
  EXPECT_EQ(run.screen(), dialogue("\"my part.nc\"", "\"my part.cdl\"") + std::string(processing));
  EXPECT_EQ(dir.read("my part.cdl"), fixture("dos_text.cdl"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"my part.cdl", "my part.nc"}));
}

}  // namespace
