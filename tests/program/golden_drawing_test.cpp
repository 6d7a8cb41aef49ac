// Whole NC files in, whole drawings out: each fixture's drawing is compared
// byte for byte with the one written by hand beside it.
#include <string>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

// One fixture pair: nc and cdl are the names handed to fixture(), while why is only text for the
// failure trace and takes no part in the comparison.
struct golden_case {
  const char* nc;
  const char* cdl;
  const char* why;
};

// The test walks this table, so a new row is a whole new case; its two fixture files must exist
// under these names.
const golden_case golden[] = {
    {"worked_example.nc", "worked_example.cdl",
     "a first line without axis words: the first record starts at the origin; colour follows the line number"},
    {"dos_text.nc", "dos_text.cdl",
     "CR LF lines; the X of MAX in a comment is an axis word with an empty run; N and F words; implied "
     "thousandths; Z-0. as -0.000; ties to even; near ties; an empty line still flips the colour; "
     "X16777219 rounded before the division"},
    {"mixed_line_ends.nc", "mixed_line_ends.cdl",
     "LF, CR LF, a lone CR joining X5. to Y5., CRs before LF; 0xFF an ordinary byte; a NUL ends the walk; "
     "the line in front of the Ctrl-Z and everything behind it are dropped"},
    {"empty.nc", "empty.cdl", "an empty NC file: only the VIEW record, 26 bytes"},
    {"lf_program.nc", "lf_program.cdl",
     "LF lines without a CR; ';' comments, whose capitals still move the tool (X 60 is 0.060, the XZ of "
     "a comment sets both to 0); whole numbers without a point in thousandths; plane words and blank lines "
     "draw nothing but still flip the colour"},
};

TEST(GoldenDrawing, EachFixtureGivesItsDrawingByteForByte) {
  for (const auto& c : golden) {
    SCOPED_TRACE(std::string(c.nc) + ": " + c.why);
    // A new folder for each case keeps part.cdl absent. Left over from the case before, it would
    // bring up the overwrite question, and this input, which ends after the drawing's name, would
    // refuse it with status 1.
    scratch_dir dir;
    dir.write("part.nc", fixture(c.nc));
    program_result run = run_piped(dir, "part.nc\npart.cdl\n");
    EXPECT_EQ(run.end(), exited(0));
    // Exact equality also shows that no overwrite question or error message was printed.
    EXPECT_EQ(run.out, std::string(banner) + std::string(ask_nc_name) + std::string(ask_drawing_name) +
                           std::string(processing));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.read("part.cdl"), fixture(c.cdl));
  }
}

}  // namespace
