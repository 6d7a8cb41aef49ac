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
  // An older picture: an SVG, which cdl2svg may write over.
  dir.write("p.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\">" + std::string(100000, '~') + "</svg>\n");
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
    std::string drawing = "d.cdl";
  };
  const failure_case failures[] = {
      {{"none.cdl", "p.svg"}, "cdl2svg: cannot open none.cdl: ", "no drawing"},
      {{"d.cdl", "no/p.svg"}, "cdl2svg: cannot write no/p.svg: ", "no such folder for the picture"},
      {{"d.svg", "D.SVG"}, "cdl2svg: D.SVG is the drawing itself", "the drawing under another spelling", "d.svg"},
  };
  for (const auto& c : failures) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    dir.write(c.drawing, read_file(fixtures / "small_pocket.cdl"));
    const program_result r = draw(cdl2svg, dir, c.args);
    EXPECT_EQ(r.end(), exited(1));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.message_start.size()), c.message_start);
    EXPECT_EQ(r.err.back(), '\n');
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    EXPECT_EQ(dir.names(), std::vector<std::string>{c.drawing});
    EXPECT_EQ(dir.read(c.drawing), read_file(fixtures / "small_pocket.cdl"));
  }
}

// Several files dropped together on cdl2svg.exe: Explorer starts it with
// their full names, backslashes and all. Each drawing gets its own picture
// beside it; a file that is no drawing (the NC program dropped with its
// drawing) is named with the fault and left as it was, as is a name that
// leads nowhere, with Windows' own reason; the status tells that one
// failed.
TEST(WindowsPictures, SeveralDroppedFilesEachGetTheirOwnPicture) {
  const std::string nc = "%\r\nG00 X0. Y0. Z5.\r\n";
  struct drop_case {
    std::vector<std::string> names;  // in the folder, given with its full Windows name
    int status;
    std::vector<std::string> pictures;
    std::vector<std::string> error_starts;  // one line each
    const char* why;
  };
  const drop_case cases[] = {
      {{"d.cdl", "e\xc3\xa9.cdl"}, 0, {"d.svg", "e\xc3\xa9.svg"}, {}, "two drawings"},
      {{"d.cdl", "part.nc"}, 1, {"d.svg"}, {"cdl2svg: WHERE\\part.nc: line 1: not the VIEW record"},
       "a drawing and its NC program"},
      {{"none.cdl", "d.cdl"}, 1, {"d.svg"}, {"cdl2svg: cannot open WHERE\\none.cdl: "}, "one leads nowhere"},
  };
  for (const drop_case& c : cases) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    dir.write("d.cdl", read_file(fixtures / "small_pocket.cdl"));
    dir.write("e\xc3\xa9.cdl", read_file(fixtures / "small_pocket.cdl"));
    dir.write("part.nc", nc);
    // The folder by its Windows name: wine takes the Linux root as Z:.
    std::string where = "Z:" + dir.path().string();
    std::replace(where.begin(), where.end(), '/', '\\');
    std::vector<std::string> args;
    for (const std::string& name : c.names) args.push_back(where + "\\" + name);
    const program_result r = draw(cdl2svg, dir, args);
    EXPECT_EQ(r.end(), exited(c.status));
    std::string out;
    for (const std::string& picture : c.pictures) out += "The picture " + where + "\\" + picture + " was written.\n";
    EXPECT_EQ(r.out, out);
    std::string err = r.err;
    for (std::string start : c.error_starts) {
      start.replace(start.find("WHERE"), 5, where);
      EXPECT_EQ(err.substr(0, start.size()), start) << r.err;
      err.erase(0, std::min(err.size(), err.find('\n') + 1));
    }
    EXPECT_EQ(err, "") << r.err;
    std::vector<std::string> names{"d.cdl", "e\xc3\xa9.cdl", "part.nc"};
    names.insert(names.end(), c.pictures.begin(), c.pictures.end());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.names(), names);
    EXPECT_EQ(dir.read("part.nc"), nc);
    for (const std::string& picture : c.pictures) {
      drawn_sheet sheet;
      EXPECT_TRUE(read_sheet(dir.read(picture), sheet)) << picture;
    }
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
