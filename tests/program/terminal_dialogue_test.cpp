// The dialogue on a real terminal: every text the operator sees, typed
// input echoed by the terminal, the overwrite key read raw, and the
// terminal given back as it was found.
#include <unistd.h>

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"
#include "work_files.h"

namespace {

// The screen up to the first prompt.
std::string greeting() { return on_terminal(banner) + std::string(ask_nc_name); }

// The screen up to the question, for names typed one per prompt.
std::string asked(std::string_view nc, std::string_view drawing) {
  return greeting() + std::string(nc) + "\r\n" + std::string(ask_drawing_name) + std::string(drawing) + "\r\n" +
         std::string(overwrite_question);
}

// Answers both prompts, one name each, as the operator types them.
testing::AssertionResult give_names(pty_run& run, std::string_view nc, std::string_view drawing) {
  if (!run.wait_for(greeting())) return testing::AssertionFailure() << "no first prompt: " << run.screen();
  run.type(std::string(nc) + "\n");
  if (!run.wait_for(ask_drawing_name)) return testing::AssertionFailure() << "no second prompt: " << run.screen();
  run.type(std::string(drawing) + "\n");
  return testing::AssertionSuccess();
}

// Answers both prompts and waits until the question reads its key raw, so
// that the key typed next is never taken for type-ahead.
testing::AssertionResult reach_question(pty_run& run, std::string_view nc, std::string_view drawing) {
  if (auto named = give_names(run, nc, drawing); !named) return named;
  if (!run.wait_for(overwrite_question)) return testing::AssertionFailure() << "no question: " << run.screen();
  if (!run.wait_until_raw()) return testing::AssertionFailure() << "key not read raw: " << run.screen();
  return testing::AssertionSuccess();
}

// What the operator types after a wait for what the screen shows.
struct typed_step {
  std::string_view wait_for;  // empty: type at once
  std::string_view type;
};

struct typed_names_case {
  const char* name;               // the test's name
  std::vector<typed_step> steps;  // after the first prompt
  std::string screen;             // all that follows the first prompt, to the end
};

// The worked example converted into a new drawing, however the names are
// typed: the screen shows what was typed and "Processing....." last.
const typed_names_case typed_names[] = {
    {"OneNameAPromptShowsBannerPromptsAndProcessingWithNothingAfter",
     {{"", "part.nc\n"}, {ask_drawing_name, "part.cdl\n"}},
     "part.nc\r\n" + std::string(ask_drawing_name) + "part.cdl\r\n" + std::string(processing)},
    // The second name is shown at its own prompt, as if typed there.
    {"BothNamesOnOneLineAnswerTheSecondPromptWithoutWaiting",
     {{"", "part.nc part.cdl\n"}},
     "part.nc part.cdl\r\n" + std::string(ask_drawing_name) + "part.cdl\r\n" + std::string(processing)},
    {"EmptyLinesAtAPromptAreWaitedThroughWithoutAskingAgain",
     {{"", "\n"}, {"\r\n", " \t \n"}, {" \t \r\n", "part.nc\n"}, {ask_drawing_name, "\n"}, {"\r\n", "part.cdl\n"}},
     "\r\n \t \r\npart.nc\r\n" + std::string(ask_drawing_name) + "\r\npart.cdl\r\n" + std::string(processing)},
};

class TypedNames : public testing::TestWithParam<typed_names_case> {};

TEST_P(TypedNames, ConvertTheWorkedExample) {
  const typed_names_case& c = GetParam();
  scratch_dir dir;
  put_worked_example(dir);
  pty_run run(nc2cdl, dir.path());
  ASSERT_TRUE(run.wait_for(greeting())) << run.screen();
  for (const typed_step& step : c.steps) {
    if (!step.wait_for.empty()) {
      ASSERT_TRUE(run.wait_for(step.wait_for)) << run.screen();
    }
    run.type(step.type);
  }
  EXPECT_EQ(run.finish(), exited(0));
  EXPECT_EQ(run.screen(), greeting() + c.screen);
  EXPECT_EQ(dir.read("part.cdl"), worked_example_drawing());
}

std::string name_of(const testing::TestParamInfo<typed_names_case>& c) { return c.param.name; }

INSTANTIATE_TEST_SUITE_P(TerminalDialogue, TypedNames, testing::ValuesIn(typed_names), name_of);

// Typed on one line, "my part.nc" names the NC file "my" and the drawing
// "part.nc". The question that follows is about part.nc, which must be on
// the screen before it: an operator who sees only "my" would answer y and
// lose the NC program part.nc.
TEST(TerminalDialogue, DrawingNameTypedOnTheFirstLineIsShownBeforeTheQuestionAboutIt) {
  scratch_dir dir;
  put_worked_example(dir, "my");
  dir.write("part.nc", zigzag_nc(short_program));
  pty_run run(nc2cdl, dir.path());
  ASSERT_TRUE(run.wait_for(greeting())) << run.screen();
  run.type("my part.nc\n");
  ASSERT_TRUE(run.wait_for(overwrite_question)) << run.screen();
  EXPECT_EQ(run.screen(), greeting() + "my part.nc\r\n" + std::string(ask_drawing_name) + "part.nc\r\n" +
                              std::string(overwrite_question));
  ASSERT_TRUE(run.wait_until_raw()) << run.screen();
  run.type("n");
  EXPECT_EQ(run.finish(), exited(1));
  EXPECT_EQ(dir.read("part.nc"), zigzag_nc(short_program));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"my", "part.nc"}));
}

TEST(TerminalDialogue, MissingNcFileIsToldAfterBothNamesAndTheDrawingIsLeftAlone) {
  scratch_dir dir;
  put_old_drawing(dir, "part.cdl");
  pty_run run(nc2cdl, dir.path());
  ASSERT_TRUE(give_names(run, "none.nc", "part.cdl"));
  EXPECT_EQ(run.finish(), exited(1));
  EXPECT_EQ(run.screen(), greeting() + "none.nc\r\n" + std::string(ask_drawing_name) + "part.cdl\r\n" +
                              on_terminal(cant_open("none.nc")));
  EXPECT_TRUE(old_drawing_untouched(dir, "part.cdl"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"part.cdl"});
}

struct answer_case {
  std::string_view key;   // the bytes the key sends; empty: a signal comes instead
  int sig;                // sent while the key is awaited
  std::string_view echo;  // what the program shows of the key
  bool confirms;
  const char* why;
};

const answer_case answers[] = {
    {"y", 0, "y", true, "y confirms"},
    {"Y", 0, "Y", true, "so does Y"},
    {"n", 0, "n", false, "n refuses"},
    {"\r", 0, "", false, "Enter refuses; the line end follows anyway"},
    {"\x1b", 0, "^[", false, "Escape alone refuses"},
    {"\x03", 0, "^C", false, "Ctrl-C is key code 3 while the key is read raw, not an interrupt"},
    {"\x1b[A", 0, "^[", false, "a cursor key refuses, and the rest of its sequence is taken with it"},
    {"\x1b[15~", 0, "^[", false, "a function key likewise"},
    {"\xc3\xa9", 0, "\xc3\xa9", false, "a key of two bytes in the terminal's encoding refuses, both bytes taken"},
    {"", SIGTERM, "", false, "ended by the system or another user"},
    {"", SIGHUP, "", false, "the terminal's session hung up"},
    {"", SIGINT, "", false, "an interrupt sent from elsewhere; Ctrl-C itself is a key here"},
    {"", SIGQUIT, "", false, "a quit sent from elsewhere; Ctrl-\\ itself is a key here"},
    {"", SIGUSR1, "", false, "a user's signal"},
    {"", SIGUSR2, "", false, "the other user's signal"},
    {"", SIGALRM, "", false, "a timer's alarm"},
    {"", SIGVTALRM, "", false, "a virtual timer's alarm"},
    {"", SIGXCPU, "", false, "the processor time limit reached"},
    {"yes\r", 0, "y", true, "\"yes\" and Enter: the y answers, and the rest is no command for the shell"},
    {"no\r", 0, "n", false, "\"no\" and Enter: the n answers, the rest is dropped"},
};

// Whatever answers the question, the terminal comes back as it was and no
// byte of the key is left for the shell; every file but a confirmed
// drawing stays as it was, links and all.
TEST(TerminalDialogue, OverwriteAnswerIsOneRawKeyOrASignalAndTheTerminalComesBackAsItWas) {
  for (const auto& c : answers) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    lay_out_work_directory(dir);
    auto expected = snapshot(dir);
    pty_run run(nc2cdl, dir.path());
    // The program leaves the terminal as it is until the question.
    const termios before = run.settings();
    ASSERT_TRUE(reach_question(run, "part.nc", "part.cdl"));
    if (c.sig != 0) {
      run.send_signal(c.sig);
    } else {
      run.type(c.key);
    }
    EXPECT_EQ(run.finish(), c.sig != 0 ? killed_by(c.sig) : exited(c.confirms ? 0 : 1));
    EXPECT_EQ(run.screen(), asked("part.nc", "part.cdl") + (c.sig != 0 ? "" : std::string(c.echo) + "\r\n") +
                                (c.confirms ? std::string(processing) : std::string()));
    auto after = snapshot(dir);
    if (c.confirms) {
      EXPECT_EQ(dir.read("part.cdl"), worked_example_drawing());
      expected.erase("part.cdl");
      after.erase("part.cdl");
    } else {
      EXPECT_TRUE(old_drawing_untouched(dir, "part.cdl"));
    }
    EXPECT_EQ(after, expected);
    EXPECT_TRUE(same_settings(run.settings(), before));
    EXPECT_EQ(run.unread_input(), 0u) << "bytes of the key left for the shell";
  }
}

struct type_ahead_case {
  std::string_view drawing_line;  // typed at the second prompt, ahead of the question
  const char* why;
};

const type_ahead_case type_ahead[] = {
    {"part.cdl y\n", "a y behind the name on its line is not the answer"},
    {"part.cdl\ny\n", "a line typed ahead is discarded when the question comes"},
    {"part.cdl\ny", "so is a key typed ahead without Enter"},
};

TEST(TerminalDialogue, TypeAheadDoesNotAnswerTheQuestion) {
  for (const auto& c : type_ahead) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    put_worked_example(dir);
    put_old_drawing(dir, "part.cdl");
    pty_run run(nc2cdl, dir.path());
    ASSERT_TRUE(run.wait_for(greeting())) << run.screen();
    run.type("part.nc\n");
    ASSERT_TRUE(run.wait_for(ask_drawing_name)) << run.screen();
    run.type(c.drawing_line);
    ASSERT_TRUE(run.wait_for(overwrite_question)) << run.screen();
    ASSERT_TRUE(run.wait_until_raw()) << run.screen();
    run.type("n");
    EXPECT_EQ(run.finish(), exited(1));
    EXPECT_EQ(run.screen(), greeting() + "part.nc\r\n" + std::string(ask_drawing_name) + on_terminal(c.drawing_line) +
                                std::string(overwrite_question) + "n\r\n");
    EXPECT_TRUE(old_drawing_untouched(dir, "part.cdl"));
  }
}

struct same_file_case {
  std::string_view drawing;
  const char* why;
};

const same_file_case same_file[] = {
    {"part.nc", "the NC file's own name"},
    {"./part.nc", "another spelling of it"},
    {"hard.cdl", "a hard link to it"},
    {"soft.cdl", "a symbolic link to it"},
};

// Confirming that overwrite would empty the NC file before it is read.
TEST(TerminalDialogue, DrawingNameLeadingToTheNcFileIsRefusedWithoutAQuestion) {
  for (const auto& c : same_file) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    put_worked_example(dir);
    ASSERT_EQ(link((dir / "part.nc").c_str(), (dir / "hard.cdl").c_str()), 0);
    ASSERT_EQ(symlink("part.nc", (dir / "soft.cdl").c_str()), 0);
    pty_run run(nc2cdl, dir.path());
    ASSERT_TRUE(give_names(run, "part.nc", c.drawing));
    EXPECT_EQ(run.finish(), exited(1));
    EXPECT_EQ(run.screen(), greeting() + "part.nc\r\n" + std::string(ask_drawing_name) + std::string(c.drawing) +
                                "\r\n" + on_terminal(cant_open(c.drawing)));
    EXPECT_EQ(dir.read("part.nc"), worked_example_nc());
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"hard.cdl", "part.nc", "soft.cdl"}));
  }
}

// A drawing cut short must never be reported as a completed run.
TEST(TerminalDialogue, DrawingThatCannotBeWrittenEndsWithStatus255) {
  scratch_dir dir;
  put_worked_example(dir);
  pty_run run(nc2cdl, dir.path());
  ASSERT_TRUE(reach_question(run, "part.nc", "/dev/full"));
  run.type("y");
  EXPECT_EQ(run.finish(), exited(255));
  EXPECT_EQ(run.screen(), asked("part.nc", "/dev/full") + "y\r\n" + std::string(processing));
}

}  // namespace
