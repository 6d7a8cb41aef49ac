// Names piped in a Command Prompt's code page: `type names.txt | nc2cdl`
// hands over the bytes of a file that `echo` or an older program wrote in
// the console's code page, which are no UTF-8 once a name holds a letter
// beyond ASCII. The program reads such a name in the console's input code
// page, and without a console in the system's OEM code page.
//
// Wine gives a program a console only when it is started on a terminal:
// the Command Prompt runs here on a pseudo-terminal, where `chcp` sets the
// code page of the console that the piped nc2cdl.exe shares with it, as on
// Windows. Without a terminal there is no console, and the system's OEM
// code page is the one of wine's language, 437 for the C.UTF-8 locale the
// wine script sets.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

using namespace std::chrono_literals;

// nc2cdl.exe by its Windows name: beside cdl2svg.exe.
std::string nc2cdl_windows_path() {
  std::string program = CDL2SVG_WINDOWS_PATH;
  program.replace(program.rfind('/') + 1, std::string::npos, "nc2cdl.exe");
  std::replace(program.begin(), program.end(), '/', '\\');
  return program;
}

// A Command Prompt on a pseudo-terminal running one command line, in the
// folder; its exit status, or -1 when it did not end within a minute.
// What it showed goes to `shown`, when given.
int command_prompt_on_terminal(const scratch_dir& dir, const std::string& command_line,
                               std::string* shown = nullptr) {
  const std::string where = dir.path().string();
  int master = -1;
  winsize size{};
  size.ws_row = 50;
  size.ws_col = 200;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(where.c_str()) != 0) _exit(126);
    execl(COMMAND_PROMPT, COMMAND_PROMPT, command_line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) return -1;
  // What wine writes on the terminal is read and dropped, so that it never
  // waits for room there.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  int status = 0;
  bool ended = false;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 50) > 0) {
      char buffer[4096];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) std::this_thread::sleep_for(10ms);
      else if (shown != nullptr) shown->append(buffer, static_cast<std::size_t>(got));
    }
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct code_page_case {
  const char* code_page;
  const char* nc_bytes;  // the names as the code page writes them
  const char* drawing_bytes;
  const char* nc_name;  // the same names in UTF-8
  const char* drawing_name;
};

// é and ü in each code page, and in 850 an ø, which 437 does not have at
// that place (its 0x9B is ¢): the name is read in the console's own.
const code_page_case code_pages[] = {
    {"437", "\x82" "bauche.nc", "\x82" "bauche-\x81.cdl", "\xc3\xa9" "bauche.nc", "\xc3\xa9" "bauche-\xc3\xbc.cdl"},
    {"850", "\x82" "bauche.nc", "\x82" "bauche-\x81-\x9b.cdl", "\xc3\xa9" "bauche.nc",
     "\xc3\xa9" "bauche-\xc3\xbc-\xc3\xb8.cdl"},
    {"1252", "\xe9" "bauche.nc", "\xe9" "bauche-\xfc.cdl", "\xc3\xa9" "bauche.nc", "\xc3\xa9" "bauche-\xc3\xbc.cdl"},
};

TEST(WindowsCodePage, PipedNamesAreReadInTheConsolesCodePage) {
  for (const code_page_case& c : code_pages) {
    SCOPED_TRACE(std::string("code page ") + c.code_page);
    scratch_dir dir;
    dir.write(c.nc_name, fixture("worked_example.nc"));
    dir.write("names.txt", std::string(c.nc_bytes) + " " + c.drawing_bytes + "\r\n");
    const int status = command_prompt_on_terminal(
        dir, "chcp " + std::string(c.code_page) + " >nul & type names.txt | " + nc2cdl_windows_path());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dir.read(c.drawing_name), fixture("worked_example.cdl"));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"names.txt", c.drawing_name, c.nc_name}));
  }
}

// A file of names in UTF-8 piped on a console of code page 850: UTF-8
// stays UTF-8 whatever the console's code page.
TEST(WindowsCodePage, Utf8NamesStayAsTheyAreOnAConsoleOfAnotherCodePage) {
  scratch_dir dir;
  dir.write("\xc3\xa9" "bauche.nc", fixture("worked_example.nc"));
  dir.write("names.txt", "\xc3\xa9" "bauche.nc \xc3\xa9" "bauche-\xc3\xbc.cdl\r\n");
  EXPECT_EQ(command_prompt_on_terminal(dir, "chcp 850 >nul & type names.txt | " + nc2cdl_windows_path()), 0);
  EXPECT_EQ(dir.read("\xc3\xa9" "bauche-\xc3\xbc.cdl"), fixture("worked_example.cdl"));
}

// No console: the bytes are read in the system's OEM code page, 437 here,
// although the program's own code page is UTF-8; the message names the
// file as read.
TEST(WindowsCodePage, WithoutAConsoleNamesAreReadInTheOemCodePage) {
  scratch_dir dir;
  dir.write("\xc3\xa9" "bauche.nc", fixture("worked_example.nc"));
  program_result run = run_piped(dir, "\x82" "bauche.nc\n\x82" "bauche-\x81.cdl\n");
  EXPECT_EQ(run.end(), exited(0));
  EXPECT_EQ(run.out, prompts() + std::string(processing));
  EXPECT_EQ(dir.read("\xc3\xa9" "bauche-\xc3\xbc.cdl"), fixture("worked_example.cdl"));

  run = run_piped(dir, "gone-\x81.nc\npart.cdl\n");
  EXPECT_EQ(run.end(), exited(1));
  EXPECT_EQ(run.out, prompts() + cant_open("gone-\xc3\xbc.nc"));
}

// The text as a terminal shows it, without the control sequences and CRs
// that wine's console writes around it.
std::string shown_text(const std::string& terminal) {
  std::string text;
  for (std::size_t i = 0; i < terminal.size(); ++i) {
    if (terminal[i] == '\x1b' && i + 1 < terminal.size() && terminal[i + 1] == '[') {
      i += 2;
      while (i < terminal.size() && !(terminal[i] >= '@' && terminal[i] <= '~')) ++i;
    } else if (terminal[i] != '\r') {
      text.push_back(terminal[i]);
    }
  }
  return text;
}

// cdl2svg.exe's message on a console of each code page names the picture
// in its own letters: written through the console's own output, not as
// bytes that the code page would show otherwise (d├⌐.svg at 437).
TEST(WindowsCodePage, PictureMessageShowsItsNameOnEveryCodePage) {
  std::string cdl2svg = CDL2SVG_WINDOWS_PATH;
  std::replace(cdl2svg.begin(), cdl2svg.end(), '/', '\\');
  for (const char* code_page : {"437", "850", "1252", "65001"}) {
    SCOPED_TRACE(std::string("code page ") + code_page);
    scratch_dir dir;
    dir.write("d\xc3\xa9.cdl", fixture("worked_example.cdl"));  // dé.cdl
    std::string shown;
    EXPECT_EQ(command_prompt_on_terminal(dir, "chcp " + std::string(code_page) + " >nul & " + cdl2svg + " d\xc3\xa9.cdl",
                                         &shown),
              0);
    EXPECT_NE(shown_text(shown).find("The picture d\xc3\xa9.svg was written.\n"), std::string::npos)
        << testing::PrintToString(shown);
    EXPECT_TRUE(std::filesystem::exists(dir / "d\xc3\xa9.svg"));
  }
}

}  // namespace
