// The Command Prompt's commands of the zip's read-me (src/windows/README.txt),
// run as it gives them, in a folder laid out as the zip unpacks: each
// command stands in the read-me as written here, and does what it says.
// (PowerShell and the commands that open a browser are not under wine.)
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The read-me shows a command on a line of its own, four blanks in.
testing::AssertionResult in_readme(const std::string& command) {
  const std::string readme = read_file(WINDOWS_README);
  if (readme.find("\n    " + command + "\n") != std::string::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "README.txt does not show the command " << command;
}

// The folder as the zip unpacks: both programs and the sample.
void unpack(const scratch_dir& dir) {
  const fs::path programs = fs::path(CDL2SVG_WINDOWS_PATH).parent_path().string().substr(2);  // without "Z:"
  for (const char* program : {"nc2cdl.exe", "cdl2svg.exe"}) fs::copy_file(programs / program, dir / program);
  dir.write("bracket.nc", read_file(fs::path(PROJECT_DOC) / "bracket.nc"));
}

program_result in_command_prompt(const scratch_dir& dir, const std::string& command) {
  program_options options;
  options.dir = dir.path();
  return run_program(COMMAND_PROMPT, {command}, options);
}

TEST(WindowsReadme, CommandPromptCommandsWorkAsWritten) {
  // The drawing of the sample, as the Linux build makes it.
  scratch_dir linux_dir;
  linux_dir.write("bracket.nc", read_file(fs::path(PROJECT_DOC) / "bracket.nc"));
  program_options piped;
  piped.dir = linux_dir.path();
  piped.input = "bracket.nc bracket.cdl\n";
  ASSERT_EQ(run_program(LINUX_NC2CDL, {}, piped).end(), exited(0));
  const std::string drawing = linux_dir.read("bracket.cdl");
  const std::string picture = read_file(fs::path(PROJECT_DOC) / "bracket.svg");
  // From a pipe the picture's caption has no drawing's name.
  piped.input = drawing;
  ASSERT_EQ(run_program(LINUX_CDL2SVG, {"-", "piped.svg"}, piped).end(), exited(0));
  const std::string piped_picture = linux_dir.read("piped.svg");

  scratch_dir dir;
  unpack(dir);
  struct step {
    std::string command;
    int status;
    const char* what;  // the file it makes
    const std::string* bytes;
  };
  const std::string names = "bracket.nc bracket.cdl\r\n";
  const std::string names_and_answer = names + "y\r\n";
  const step steps[] = {
      {"echo bracket.nc bracket.cdl| nc2cdl", 0, "bracket.cdl", &drawing},
      {"echo bracket.nc bracket.cdl> names.txt", 0, "names.txt", &names},
      {"echo y>> names.txt", 0, "names.txt", &names_and_answer},
      {"type names.txt | nc2cdl", 0, "bracket.cdl", &drawing},
      {"cdl2svg bracket.cdl bracket.svg", 0, "bracket.svg", &picture},
      {"cdl2svg bracket.cdl", 0, "bracket.svg", &picture},
      {"type bracket.cdl | cdl2svg - bracket.svg", 0, "bracket.svg", &piped_picture},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.command);
    EXPECT_TRUE(in_readme(s.command));
    // The names with the answer replace the drawing of the first command
    // (here one made long ago); the others start without the file they make.
    if (s.command == "type names.txt | nc2cdl") {
      put_old_drawing(dir, "bracket.cdl");
    } else if (s.command != "echo y>> names.txt") {
      fs::remove(dir / s.what);
    }
    const program_result r = in_command_prompt(dir, s.command);
    EXPECT_EQ(r.end(), exited(s.status));
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(dir.read(s.what) == *s.bytes) << s.what << " is not what the command makes";
  }
}

}  // namespace
