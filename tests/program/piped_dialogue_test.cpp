// The dialogue without a terminal, as a script runs it: names and the
// overwrite key from a pipe, the console texts on stdout, nothing on stderr.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

TEST(PipedDialogue, NewDrawingGetsNoQuestionAndOnlyTheConsoleTextsOnStdout) {
  scratch_dir dir;
  put_worked_example(dir);
  program_result run = run_piped(dir, "part.nc\npart.cdl\n");
  EXPECT_EQ(run.end(), exited(0));
  EXPECT_EQ(run.out, prompts() + std::string(processing));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.read("part.cdl"), worked_example_drawing());
}

struct piped_key_case {
  std::string_view input;
  std::string_view echo;  // what the program shows of the key it took
  bool confirms;
  const char* why;
};

const piped_key_case piped_keys[] = {
    {"part.nc\npart.cdl\ny", "y", true, "the byte after the drawing name's line is the key"},
    {"part.nc\npart.cdl\nY\n", "Y", true, "Y confirms too; what follows the key is not read"},
    {"part.nc\npart.cdl and more\ny", "y", true, "the rest of the drawing name's line is skipped"},
    {"part.nc part.cdl\ny", "y", true, "both names on one line"},
    {"part.nc\npart.cdl\nn", "n", false, "n refuses"},
    {"part.nc\npart.cdl y\n", "", false, "a y on the name's line is not the key; the input then ends"},
    {"part.nc\npart.cdl\n\ny", "", false, "an empty line is Enter, which refuses"},
    {"part.nc\npart.cdl\n", "", false, "the input ends where the key would be"},
    {"part.nc\npart.cdl", "", false, "the input ends with the drawing name itself"},
};

TEST(PipedDialogue, OverwriteKeyIsTheFirstByteOfTheLineAfterTheDrawingName) {
  for (const auto& c : piped_keys) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    put_worked_example(dir);
    put_old_drawing(dir, "part.cdl");
    program_result run = run_piped(dir, c.input);
    EXPECT_EQ(run.end(), exited(c.confirms ? 0 : 1));
    EXPECT_EQ(run.out, prompts() + std::string(overwrite_question) + std::string(c.echo) + "\n" +
                           (c.confirms ? std::string(processing) : std::string()));
    EXPECT_EQ(run.err, "");
    if (c.confirms) {
      EXPECT_EQ(dir.read("part.cdl"), worked_example_drawing());
    } else {
      EXPECT_TRUE(old_drawing_untouched(dir, "part.cdl"));
    }
  }
}

struct short_input_case {
  bool closed;            // stdin closed instead of fed
  std::string_view input;
  bool first_name_read;   // the second prompt is shown
  const char* why;
};

const short_input_case short_inputs[] = {
    {true, "", false, "stdin closed"},
    {false, "", false, "stdin empty"},
    {false, " \n\t\n\r\n", false, "white space and empty lines hold no name"},
    {false, "part.nc", true, "the first name ends at the end of input; no second one follows"},
    {false, "part.nc\n \n\n", true, "only white space after the first name"},
};

TEST(PipedDialogue, InputEndingBeforeANameEndsWithStatus1AndCreatesNothing) {
  for (const auto& c : short_inputs) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    put_worked_example(dir);
    program_result run = c.closed ? run_with_stdin_closed(dir) : run_piped(dir, c.input);
    EXPECT_EQ(run.end(), exited(1));
    EXPECT_EQ(run.out, std::string(banner) + std::string(ask_nc_name) +
                           (c.first_name_read ? std::string(ask_drawing_name) : std::string()));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"part.nc"});
    EXPECT_EQ(dir.read("part.nc"), worked_example_nc());
  }
}

// A name cut short could open, or overwrite, a different file: here the
// files named by the first 32 characters of each name.
TEST(PipedDialogue, LongNamesAreTakenWhole) {
  scratch_dir dir;
  const std::string nc = std::string(150, 'n') + ".nc";
  const std::string drawing = std::string(200, 'd') + ".cdl";
  put_worked_example(dir, nc);
  dir.write(nc.substr(0, 32), "X1.\nX2.\n");
  put_old_drawing(dir, drawing.substr(0, 32));
  program_result run = run_piped(dir, nc + "\n" + drawing + "\n");
  EXPECT_EQ(run.end(), exited(0));
  EXPECT_EQ(run.out, prompts() + std::string(processing));
  EXPECT_EQ(dir.read(drawing), worked_example_drawing());
  EXPECT_TRUE(old_drawing_untouched(dir, drawing.substr(0, 32)));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{drawing.substr(0, 32), drawing, nc.substr(0, 32), nc}));
}

// A directory opens for reading but holds no NC program; it is refused
// before the drawing file is looked at.
TEST(PipedDialogue, NcFileThatIsADirectoryCannotBeOpened) {
  for (std::string_view nc : {"sub", "."}) {
    SCOPED_TRACE(nc);
    scratch_dir dir;
    std::filesystem::create_directory(dir / "sub");
    put_old_drawing(dir, "part.cdl");
    program_result run = run_piped(dir, std::string(nc) + "\npart.cdl\ny");
    EXPECT_EQ(run.end(), exited(1));
    EXPECT_EQ(run.out, prompts() + cant_open(nc));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(old_drawing_untouched(dir, "part.cdl"));
  }
}

TEST(PipedDialogue, DrawingNameThatIsADirectoryIsAskedAboutThenCannotBeOpened) {
  scratch_dir dir;
  put_worked_example(dir);
  std::filesystem::create_directory(dir / "sub");
  program_result run = run_piped(dir, "part.nc\nsub\ny");
  EXPECT_EQ(run.end(), exited(1));
  EXPECT_EQ(run.out, prompts() + std::string(overwrite_question) + "y\n" + cant_open("sub"));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "sub"));
}

// Existence is the file system's: a name that stands for something that
// cannot be opened for reading (here a link to nowhere) is still asked
// about, and a refusal creates nothing through it.
TEST(PipedDialogue, ExistingDrawingThatCannotBeReadIsAskedAbout) {
  scratch_dir dir;
  put_worked_example(dir);
  ASSERT_EQ(symlink("gone.cdl", (dir / "part.cdl").c_str()), 0);
  program_result run = run_piped(dir, "part.nc\npart.cdl\nn");
  EXPECT_EQ(run.end(), exited(1));
  EXPECT_EQ(run.out, prompts() + std::string(overwrite_question) + "n\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"part.cdl", "part.nc"}));
  EXPECT_EQ(std::filesystem::read_symlink(dir / "part.cdl"), "gone.cdl");
}

// A write that fails while the conversion runs, long before the close,
// must still fail the run.
TEST(PipedDialogue, FailedWriteDuringTheConversionEndsWithStatus255) {
  scratch_dir dir;
  std::string nc;
  for (int line = 0; line < 20000; ++line) nc += line % 2 == 0 ? "X1. Y2. Z3.\n" : "X-1. Y-2. Z-3.\n";
  dir.write("part.nc", nc);
  program_result run = run_piped(dir, "part.nc\n/dev/full\ny");
  EXPECT_EQ(run.end(), exited(255));
  EXPECT_EQ(run.out, prompts() + std::string(overwrite_question) + "y\n" + std::string(processing));
  EXPECT_EQ(run.err, "");
}

}  // namespace
