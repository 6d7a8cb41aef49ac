// nc2cdl.exe through pipes, on what only Windows names do: one file under
// another spelling or a hard link, names that cannot be Windows paths, and
// names beyond ASCII.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program_run.h"

namespace {

// Writing the drawing over the NC file would destroy what is being read:
// every name of the NC file is refused before anything is asked.
TEST(WindowsPipes, DrawingThatIsTheNcFileUnderAnotherNameIsRefused) {
  struct same_file_case {
    const char* drawing;
    const char* why;
  };
  const same_file_case names[] = {
      {"PART.NC", "Windows names are compared without case"},
      {".\\part.nc", "a backslash path"},
      {"sub\\..\\part.nc", "through a folder and back"},
      {"sub/../Part.nc", "forward slashes, another case"},
      {"linked.nc", "a hard link to it"},
  };
  for (const auto& c : names) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    dir.write("part.nc", fixture("worked_example.nc"));
    std::filesystem::create_directory(dir / "sub");
    ASSERT_EQ(link((dir / "part.nc").c_str(), (dir / "linked.nc").c_str()), 0);
    program_result run = run_piped(dir, std::string("part.nc\n") + c.drawing + "\ny");
    EXPECT_EQ(run.end(), exited(1));
    EXPECT_EQ(run.out, prompts() + cant_open(c.drawing));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.read("part.nc"), fixture("worked_example.nc"));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"linked.nc", "part.nc", "sub"}));
  }
}

// A name is read as UTF-8, and bytes that are none in the system's OEM
// code page (437 here; windows_code_page_test.cpp has the rest): 0xFF is
// U+00A0 there, so the name is not that of this machine's file of those
// bytes, which no Windows name reaches.
TEST(WindowsPipes, NameThatIsNoUtf8IsNoNameOfItsBytes) {
  scratch_dir dir;
  dir.write("part\xff.nc", fixture("worked_example.nc"));
  dir.write("part.nc", fixture("worked_example.nc"));
  program_result run = run_piped(dir, "part\xff.nc\npart.cdl\n");
  EXPECT_EQ(run.end(), exited(1));
  EXPECT_EQ(run.out, std::string(banner) + std::string(ask_nc_name) + std::string(ask_drawing_name) +
                         cant_open("part\xc2\xa0.nc"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"part.nc", "part\xff.nc"}));
}

TEST(WindowsPipes, Utf8NamesOpenAndCreateTheirFiles) {
  scratch_dir dir;
  dir.write("\xc3\xa9" "bauche.nc", fixture("dos_text.nc"));  // ébauche.nc
  program_result run = run_piped(dir, "\xc3\xa9" "bauche.nc\n\xe5\xb7\xa5\xe5\x85\xb7.cdl\n");  // 工具.cdl
  EXPECT_EQ(run.end(), exited(0));
  EXPECT_EQ(run.out, prompts() + std::string(processing));
  EXPECT_EQ(dir.read("\xe5\xb7\xa5\xe5\x85\xb7.cdl"), fixture("dos_text.cdl"));
}

// A name in double quotes keeps its blanks, on a line of its own or with
// the other name; the quotes are no part of it.
TEST(WindowsPipes, NamesInDoubleQuotesKeepTheirBlanks) {
  struct quoted_case {
    const char* input;
    const char* drawing;  // the file written
    const char* why;
  };
  const quoted_case cases[] = {
      {"\"my part.nc\"\n\"my part.cdl\"\n", "my part.cdl", "each name on its line"},
      {"\"my part.nc\" \"my part.cdl\"\r\n", "my part.cdl", "both on one line, CR LF"},
      {"\"Jane Doe\\my part.nc\"\nJane\" \"Doe\\out.cdl\n", "Jane Doe/out.cdl",
       "a folder with a blank; quotes around the blank alone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    scratch_dir dir;
    dir.write("my part.nc", fixture("dos_text.nc"));
    std::filesystem::create_directory(dir / "Jane Doe");
    dir.write("Jane Doe/my part.nc", fixture("dos_text.nc"));
    program_result run = run_piped(dir, c.input);
    EXPECT_EQ(run.end(), exited(0));
    EXPECT_EQ(run.out, prompts() + std::string(processing));
    EXPECT_EQ(dir.read(c.drawing), fixture("dos_text.cdl"));
  }
}

// A drawing asked about and confirmed replaces the old one whole, and a
// refused one leaves it; no temporary file is left either way.
TEST(WindowsPipes, ReplacedDrawingLeavesNoTemporaryFile) {
  for (bool confirm : {true, false}) {
    SCOPED_TRACE(confirm ? "confirmed" : "refused");
    scratch_dir dir;
    dir.write("part.nc", fixture("lf_program.nc"));
    put_old_drawing(dir, "part.cdl");
    program_result run = run_piped(dir, confirm ? "part.nc\npart.cdl\ny" : "part.nc\npart.cdl\nn");
    EXPECT_EQ(run.end(), exited(confirm ? 0 : 1));
    if (confirm) {
      EXPECT_EQ(dir.read("part.cdl"), fixture("lf_program.cdl"));
    } else {
      EXPECT_TRUE(old_drawing_untouched(dir, "part.cdl"));
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"part.cdl", "part.nc"}));
  }
}

// A device is written in place, without a temporary beside it.
TEST(WindowsPipes, DrawingToTheNulDeviceIsAskedAboutAndWritten) {
  scratch_dir dir;
  dir.write("part.nc", fixture("worked_example.nc"));
  program_result run = run_piped(dir, "part.nc\nNUL\ny");
  EXPECT_EQ(run.end(), exited(0));
  EXPECT_EQ(run.out, prompts() + std::string(overwrite_question) + "y\n" + std::string(processing));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"part.nc"});
}

}  // namespace

namespace {

// A small volume of its own, mounted for the test: only root may, and a
// machine may forbid it even so. Unmounted when the test ends.
class full_volume {
 public:
  explicit full_volume(const std::filesystem::path& at) : at_(at) {
    std::filesystem::create_directory(at_);
    const std::string command = "mount -t tmpfs -o size=64k nc2cdl-full '" + at_.string() + "' 2>/dev/null";
    mounted_ = std::system(command.c_str()) == 0;
  }
  ~full_volume() {
    if (mounted_) std::system(("umount '" + at_.string() + "'").c_str());
  }
  full_volume(const full_volume&) = delete;
  full_volume& operator=(const full_volume&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

// The drawing does not fit: a write fails long before the close, the run
// ends with status 255, and nothing is left on the volume.
TEST(WindowsPipes, DrawingOnAFullVolumeEndsWithStatus255) {
  scratch_dir dir;
  std::string nc;
  for (int line = 0; line < 20000; ++line) nc += line % 2 == 0 ? "X1. Y2. Z3.\n" : "X-1. Y-2. Z-3.\n";
  dir.write("part.nc", nc);
  full_volume volume(dir / "full");
  if (!volume.mounted()) GTEST_SKIP() << "no small volume can be mounted here";
  program_result run = run_piped(dir, "part.nc\nfull/part.cdl\n");
  EXPECT_EQ(run.end(), exited(255));
  EXPECT_EQ(run.out, prompts() + std::string(processing));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "full"));
}

}  // namespace

namespace {

// A drawing named with as many characters as a name's part may have is
// written, new or over an older one: the temporary file beside it has a
// name that fits.
TEST(WindowsPipes, LongestDrawingNameIsWritten) {
  for (const std::size_t length : {249u, 255u}) {
    SCOPED_TRACE(length);
    const std::string drawing = std::string(length - 4, 'd') + ".cdl";
    scratch_dir dir;
    dir.write("part.nc", fixture("dos_text.nc"));
    program_result run = run_piped(dir, "part.nc\n" + drawing + "\n");
    EXPECT_EQ(run.end(), exited(0));
    EXPECT_EQ(run.out, prompts() + std::string(processing));
    EXPECT_EQ(dir.read(drawing), fixture("dos_text.cdl"));
    dir.write(drawing, "old drawing");
    run = run_piped(dir, "part.nc\n" + drawing + "\ny");
    EXPECT_EQ(run.end(), exited(0));
    EXPECT_EQ(dir.read(drawing), fixture("dos_text.cdl"));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{drawing, "part.nc"}));
  }
}

}  // namespace

namespace {

// UTF-16 text as a Windows editor saves it: the byte order mark, then each
// unit in that order.
std::string utf16_file(const std::u16string& text, bool big_endian) {
  std::string bytes = big_endian ? "\xfe\xff" : "\xff\xfe";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xff);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// A names file saved as UTF-16 (Notepad's "Unicode", PowerShell 5.1's
// `>`), with its byte order mark: read as such, a character beyond U+FFFF
// and the overwrite key included.
TEST(WindowsPipes, NamesFileInUtf16IsReadAsSuch) {
  for (const bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
    scratch_dir dir;
    dir.write("pi\xc3\xa8" "ce.nc", fixture("dos_text.nc"));                 // pièce.nc
    dir.write("\xf0\x9f\x94\xa7.cdl", "old drawing");                        // 🔧.cdl
    program_result run = run_piped(dir, utf16_file(u"pi\u00e8ce.nc\r\n\U0001F527.cdl\r\ny", big_endian));
    EXPECT_EQ(run.end(), exited(0));
    EXPECT_EQ(run.out, confirmed_prompts() + std::string(processing));
    EXPECT_EQ(dir.read("\xf0\x9f\x94\xa7.cdl"), fixture("dos_text.cdl"));
  }
}

}  // namespace
