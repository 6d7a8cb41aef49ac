// nc2cdl.exe against the Linux build of the same sources: for every golden
// fixture and every input of the conversion fuzz corpus, the same console
// output, the same status and the same drawing, byte for byte.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

namespace fs = std::filesystem;

// The Linux program through pipes, as the Windows one runs.
program_result run_linux(const scratch_dir& dir, const std::string& input) {
  program_options options;
  options.dir = dir.path();
  options.input = input;
  return run_program(LINUX_NC2CDL, {}, options);
}

std::vector<fs::path> nc_inputs() {
  std::vector<fs::path> inputs;
  for (const char* folder : {NC2CDL_FIXTURES, NC2CDL_CORPUS}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      const fs::path& p = entry.path();
      if (entry.is_regular_file() && p.extension() != ".cdl" && p.extension() != ".md") inputs.push_back(p);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

TEST(SameAsLinux, EveryFixtureAndCorpusInputGivesTheLinuxDrawing) {
  const std::vector<fs::path> inputs = nc_inputs();
  ASSERT_GT(inputs.size(), 10u);
  for (const fs::path& nc : inputs) {
    SCOPED_TRACE(nc.string());
    scratch_dir linux_dir, windows_dir;
    const std::string bytes = read_file(nc);
    linux_dir.write("part.nc", bytes);
    windows_dir.write("part.nc", bytes);
    const program_result expected = run_linux(linux_dir, "part.nc\npart.cdl\n");
    const program_result run = run_piped(windows_dir, "part.nc\npart.cdl\n");
    EXPECT_EQ(run.end(), expected.end());
    EXPECT_EQ(run.out, expected.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(windows_dir.names(), linux_dir.names());
    ASSERT_TRUE(fs::exists(linux_dir / "part.cdl"));
    EXPECT_TRUE(windows_dir.read("part.cdl") == linux_dir.read("part.cdl")) << "the drawings differ";
  }
}

}  // namespace
