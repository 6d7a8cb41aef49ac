// Names longer than any the system takes: held only as far as the longest
// name, refused with the message, and never a reason to grow without end.
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

const std::string held_x(PATH_MAX, 'x');  // what the console keeps of a longer word

TEST(LongNames, ANameLongerThanAnySystemTakesIsRefusedWithWhatWasHeld) {
  const std::string too_long(PATH_MAX + 1000, 'x');
  struct name_case {
    const char* why;
    std::string input;
    std::string message;
  } cases[] = {
      {"the NC file's name", too_long + "\npart.cdl\n", cant_open(held_x)},
      {"the drawing's name", "part.nc\n" + too_long + "\n", cant_open(held_x)},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    put_worked_example(dir);
    program_result run = run_piped(dir, c.input);
    EXPECT_EQ(run.end(), exited(1));
    EXPECT_EQ(run.out, prompts() + c.message);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"part.nc"});
  }
}

// Typed input without a single white-space byte: the word is read to its
// end in constant memory, under a limit that the whole word would pass.
TEST(LongNames, AWordWithoutEndFitsInAFewMegabytes) {
#if defined(UNDER_ADDRESS_SANITIZER)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
  scratch_dir dir;
  {
    std::filesystem::path word = dir / "word";
    dir.write("word", "");
    std::filesystem::resize_file(word, 400u << 20);  // 400 MB of NUL bytes, sparse
  }
  {
    FILE* f = std::fopen((dir / "word").c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("\npart.cdl\n", f);
    std::fclose(f);
  }
  program_options options;
  options.dir = dir.path();
  program_result run =
      run_program("/bin/sh", {"-c", "ulimit -v 262144 && exec \"$0\" < word", nc2cdl}, options);
  EXPECT_EQ(run.end(), exited(1));
  EXPECT_EQ(run.out, prompts() + cant_open(std::string(PATH_MAX, '\0')));
  EXPECT_EQ(run.err, "");
}

}  // namespace
