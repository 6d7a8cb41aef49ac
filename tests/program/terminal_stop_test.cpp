// A stop by job control at the overwrite question: the terminal is the
// shell's again while the program is stopped, and raw again when it goes
// on in the foreground.
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "program_run.h"
#include "work_files.h"

namespace {

// A shell with job control that starts the program, reads a line once the
// program has stopped, and brings it back to the foreground.
void put_job_control_shell(const scratch_dir& dir) {
  dir.write("shell", "#!/bin/sh\nset -m\n'" + nc2cdl +
                         "'\necho \"stopped $?\"\nread -r line\necho \"read $line\"\nfg\necho \"ended $?\"\n");
  chmod((dir / "shell").c_str(), 0755);
}

TEST(TerminalStop, StopAtTheQuestionGivesTheTerminalBackAndTakesItAgainOnContinue) {
  scratch_dir dir;
  put_job_control_shell(dir);
  put_worked_example(dir);
  put_old_drawing(dir, "part.cdl");
  pty_run run((dir / "shell").string(), dir.path());
  ASSERT_TRUE(run.wait_for(ask_nc_name));
  run.type("part.nc\npart.cdl\n");
  ASSERT_TRUE(run.wait_for(overwrite_question)) << run.screen();
  ASSERT_TRUE(run.wait_until_raw());
  // What the keyboard's suspend key sends, to the program's process group.
  const pid_t foreground = run.foreground_group();
  ASSERT_GT(foreground, 0);
  ASSERT_EQ(kill(-foreground, SIGTSTP), 0);
  ASSERT_TRUE(run.wait_for("stopped 148\r\n")) << run.screen();
  const termios given_back = run.settings();
  EXPECT_NE(given_back.c_lflag & ICANON, 0u) << "lines are edited again";
  EXPECT_NE(given_back.c_lflag & ECHO, 0u) << "typed keys are echoed again";
  run.type("a line for the shell\n");
  ASSERT_TRUE(run.wait_for("read a line for the shell\r\n")) << run.screen();
  ASSERT_TRUE(run.wait_until_raw()) << "raw again in the foreground: " << run.screen();
  run.type("n");
  ASSERT_TRUE(run.wait_for("n\r\nended 1\r\n")) << run.screen();
  EXPECT_EQ(run.finish(), exited(0));
  EXPECT_TRUE(old_drawing_untouched(dir, "part.cdl"));
}

}  // namespace
