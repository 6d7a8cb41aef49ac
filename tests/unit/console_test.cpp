// The console's reading of typed names: where a word ends, quotes where the
// system's names may stand in them, and a word cut at the longest name.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "os/file.h"
#include "os/terminal.h"
#include "run/console.h"

namespace {

// The typed input as a file the console reads from, under a name of its
// own: the tests run as processes side by side, and under an emulator
// without address randomisation every one has its objects at the same
// addresses, so the name takes a random number too.
class typed_input {
 public:
  explicit typed_input(std::string_view bytes)
      : path_(std::filesystem::temp_directory_path() /
              ("console_test_" + std::to_string(std::random_device{}()) + "_" +
               std::to_string(reinterpret_cast<std::uintptr_t>(this)))) {
    std::ofstream(path_, std::ios::binary) << bytes;
    in_ = os::open_for_reading(path_.string());
  }
  ~typed_input() {
    in_.close();
    std::filesystem::remove(path_);
  }
  os::handle get() const { return in_.get(); }

 private:
  std::filesystem::path path_;
  os::file in_;
};

struct word_case {
  const char* why;
  std::string_view typed;
  name_rules rules;
  std::vector<std::string> words;  // the words read up to the end of input
  std::vector<bool> cut;           // which of them were cut
};

constexpr name_rules plain{1000, false};
constexpr name_rules quoting{1000, true};
constexpr name_rules marked{1000, true, true};

const word_case word_cases[] = {
    {"white space ends a word", "part.nc\tpart.cdl\n", plain, {"part.nc", "part.cdl"}, {false, false}},
    {"without quoting a quote is a character", "\"my part.nc\"\n", plain, {"\"my", "part.nc\""}, {false, false}},
    {"quoted blanks are part of the name", "\"my part.nc\" \"my part.cdl\"\r\n", quoting,
     {"my part.nc", "my part.cdl"}, {false, false}},
    {"a quoted stretch inside a name", "C:\\Users\\\"Jane Doe\"\\part.nc\n", quoting,
     {"C:\\Users\\Jane Doe\\part.nc"}, {false}},
    {"a line end ends an open quote", "\"my part.nc\nnext\n", quoting, {"my part.nc", "next"}, {false, false}},
    {"a tab inside quotes stays", "\"a\tb\"", quoting, {"a\tb"}, {false}},
    {"a word of the longest length is whole", "abcd efgh", {4, false}, {"abcd", "efgh"}, {false, false}},
    {"a longer word is cut and its rest dropped", "abcdefgh ij", {4, false}, {"abcd", "ij"}, {true, false}},
    {"quotes do not count towards the length", "\"ab\"cd x", {4, true}, {"abcd", "x"}, {false, false}},
    {"a byte order mark before the first name goes", "\xef\xbb\xbfpart.nc part.cdl\r\n", marked,
     {"part.nc", "part.cdl"}, {false, false}},
    {"a mark alone on the first line goes", "\xef\xbb\xbf\r\npart.nc", marked, {"part.nc"}, {false}},
    {"a mark before a quoted name goes", "\xef\xbb\xbf\"my part.nc\"", marked, {"my part.nc"}, {false}},
    {"a mark later in the input is part of a name", "a \xef\xbb\xbf" "b", marked, {"a", "\xef\xbb\xbf" "b"},
     {false, false}},
    {"where no editor writes one, a mark is part of the name", "\xef\xbb\xbf" "a", plain, {"\xef\xbb\xbf" "a"},
     {false}},
};

TEST(ConsoleWords, WordsAreReadByTheSystemsRulesForNames) {
  for (const word_case& c : word_cases) {
    SCOPED_TRACE(c.why);
    typed_input input(c.typed);
    console con(input.get(), os::standard_output(), c.rules);
    std::vector<std::string> words;
    std::vector<bool> cut;
    while (std::optional<console_word> w = con.read_word()) {
      words.push_back(w->text);
      cut.push_back(w->cut);
    }
    EXPECT_EQ(words, c.words);
    EXPECT_EQ(cut, c.cut);
  }
}

TEST(ConsoleWords, AWordWithoutEndIsHeldOnlyToTheLongestName) {
  const std::string endless(1 << 20, 'x');
  typed_input input(endless + "\nnext");
  console con(input.get(), os::standard_output(), {4096, false});
  const std::optional<console_word> w = con.read_word();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->text, std::string(4096, 'x'));
  EXPECT_TRUE(w->cut);
  const std::optional<console_word> next = con.read_word();
  ASSERT_TRUE(next);
  EXPECT_EQ(next->text, "next");
}

}  // namespace
