// cdl2svg.exe on what differs on Windows: an existing picture is replaced
// whole (a move that replaces), a failure names the file with Windows'
// own reason, and every picture is byte for byte the Linux build's.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process_run.h"
#include "scratch_dir.h"
#include "sheet_reader.h"

namespace {

namespace fs = std::filesystem;

const std::string cdl2svg = CDL2SVG_BINARY;
const fs::path fixtures = PREVIEW_FIXTURES;
const fs::path drawings = NC2CDL_FIXTURES;

program_result draw(const std::string& program, const scratch_dir& dir, const std::vector<std::string>& args) {
  program_options options;
  options.dir = dir.path();
  return run_program(program, args, options);
}

TEST(WindowsPictures, OlderPictureIsReplacedWhole) {
  scratch_dir dir;
  dir.write("d.cdl", read_file(fixtures / "small_pocket.cdl"));
  dir.write("p.svg", std::string(100000, '~'));
  const program_result r = draw(cdl2svg, dir, {"d.cdl", "p.svg"});
  EXPECT_EQ(r.end(), exited(0));
  EXPECT_EQ(r.err, "");
  const std::string svg = dir.read("p.svg");
  EXPECT_EQ(svg.find('~'), std::string::npos);
  EXPECT_EQ(svg.rfind("</svg>\n"), svg.size() - 7);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"d.cdl", "p.svg"}));
}

// The reason is the system's own text; the rest of the message, the status
// and the files left are those of the Linux program.
TEST(WindowsPictures, FailureNamesTheFileAndMakesNoPicture) {
  struct failure_case {
    std::vector<std::string> args;
    std::string message_start;
    const char* why;
  };
  const failure_case failures[] = {
      {{"none.cdl", "p.svg"}, "cdl2svg: cannot open none.cdl: ", "no drawing"},
      {{"d.cdl", "no/p.svg"}, "cdl2svg: cannot write no/p.svg: ", "no such folder for the picture"},
      {{"d.cdl", "D.CDL"}, "cdl2svg: D.CDL is the drawing itself", "the drawing under another spelling"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    dir.write("d.cdl", read_file(fixtures / "small_pocket.cdl"));
    const program_result r = draw(cdl2svg, dir, c.args);
    EXPECT_EQ(r.end(), exited(1));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.message_start.size()), c.message_start);
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"d.cdl"});
    EXPECT_EQ(dir.read("d.cdl"), read_file(fixtures / "small_pocket.cdl"));
  }
}

// Arguments reach the program as Unicode: names beyond ASCII, beyond the
// Basic Multilingual Plane, with blanks, in a folder such as C:\Users\José.
// The caption names the drawing as given.
TEST(WindowsPictures, NamesBeyondAsciiAreDrawnByTheirNames) {
  struct name_case {
    std::string folder;  // made first, when not empty
    std::string drawing, picture;
    const char* why;
    bool backslash = false;  // the drawing given with Windows' own folder separator
  };
  const name_case cases[] = {
      {"", "d\xc3\xa9.cdl", "d\xc3\xa9.svg", "Latin-1 letters"},
      {"", "\xe6\x97\xa5\xe6\x9c\xac.cdl", "\xe6\x97\xa5\xe6\x9c\xac.svg", "no letter of the ANSI code page"},
      {"", "\xf0\x9d\x84\x9e.cdl", "\xf0\x9d\x84\x9e.svg", "beyond U+FFFF: a surrogate pair"},
      {"", "my part.cdl", "my part.svg", "a blank"},
      {"Jos\xc3\xa9", "Jos\xc3\xa9/part.cdl", "Jos\xc3\xa9/part.svg", "a folder of that name"},
      {"Jos\xc3\xa9", "Jos\xc3\xa9/part.cdl", "Jos\xc3\xa9/part.svg", "a folder given with a backslash", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    if (!c.folder.empty()) fs::create_directory(dir / c.folder);
    dir.write(c.drawing, read_file(fixtures / "small_pocket.cdl"));
    std::string given = c.drawing;
    if (c.backslash) std::replace(given.begin(), given.end(), '/', '\\');
    const program_result r = draw(cdl2svg, dir, {given, c.picture});
    EXPECT_EQ(r.end(), exited(0));
    EXPECT_EQ(r.err, "");
    drawn_sheet sheet;
    ASSERT_TRUE(read_sheet(dir.read(c.picture), sheet));
    ASSERT_FALSE(sheet.caption.empty());
    EXPECT_EQ(sheet.caption[0], fs::path(c.drawing).filename().string());
  }
}

// "-" reads the drawing from standard input: from a pipe this driver
// feeds, and from the Command Prompt's own pipe (type d.cdl | cdl2svg -),
// which hands the bytes over as they are. The picture is the Linux
// build's for the same pipe.
// "/?", as every Windows command takes it, gives the help, as --help does.
TEST(WindowsPictures, SlashQuestionMarkGivesTheHelp) {
  scratch_dir dir;
  const program_result slash = run_program(CDL2SVG_BINARY, {"/?"}, {dir.path(), {}, {}});
  const program_result help = run_program(CDL2SVG_BINARY, {"--help"}, {dir.path(), {}, {}});
  EXPECT_EQ(slash.status, 0);
  EXPECT_EQ(slash.err, "");
  EXPECT_NE(slash.out.find("usage: cdl2svg"), std::string::npos);
  EXPECT_NE(slash.out.find("Draws the tool path"), std::string::npos);
  EXPECT_EQ(slash.out, help.out);
}

TEST(WindowsPictures, DrawingFromStandardInput) {
  const std::string drawing = read_file(fixtures / "small_pocket.cdl");
  scratch_dir linux_dir, windows_dir, prompt_dir;
  program_options piped;
  piped.input = drawing;
  piped.dir = linux_dir.path();
  const program_result expected = run_program(LINUX_CDL2SVG, {"-", "p.svg"}, piped);
  ASSERT_EQ(expected.end(), exited(0));
  piped.dir = windows_dir.path();
  const program_result r = run_program(cdl2svg, {"-", "p.svg"}, piped);
  EXPECT_EQ(r.end(), exited(0));
  EXPECT_EQ(r.out, expected.out);
  EXPECT_EQ(r.err, expected.err);
  EXPECT_TRUE(windows_dir.read("p.svg") == linux_dir.read("p.svg")) << "the pictures differ";

  std::string program = CDL2SVG_WINDOWS_PATH;
  std::replace(program.begin(), program.end(), '/', '\\');
  prompt_dir.write("d.cdl", drawing);
  const program_result typed = draw(COMMAND_PROMPT, prompt_dir, {"type d.cdl | " + program + " - p.svg"});
  EXPECT_EQ(typed.end(), exited(0));
  EXPECT_EQ(typed.err, "");
  EXPECT_TRUE(prompt_dir.read("p.svg") == linux_dir.read("p.svg")) << "the pictures differ";
}

TEST(SameAsLinux, EveryDrawingGivesTheLinuxPicture) {
  std::vector<fs::path> inputs{fixtures / "small_pocket.cdl"};
  for (const auto& entry : fs::directory_iterator(drawings))
    if (entry.path().extension() == ".cdl") inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  for (const fs::path& drawing : inputs) {
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--colour-codes"}}) {
      SCOPED_TRACE(drawing.string() + (options.empty() ? "" : " --colour-codes"));
      scratch_dir linux_dir, windows_dir;
      linux_dir.write("d.cdl", read_file(drawing));
      windows_dir.write("d.cdl", read_file(drawing));
      std::vector<std::string> args = options;
      args.insert(args.end(), {"d.cdl", "p.svg"});
      const program_result expected = draw(LINUX_CDL2SVG, linux_dir, args);
      const program_result r = draw(cdl2svg, windows_dir, args);
      EXPECT_EQ(r.end(), expected.end());
      EXPECT_EQ(r.out, expected.out);
      EXPECT_EQ(r.err, expected.err);
      EXPECT_EQ(windows_dir.names(), linux_dir.names());
      EXPECT_TRUE(windows_dir.read("p.svg") == linux_dir.read("p.svg")) << "the pictures differ";
    }
  }
}

}  // namespace
