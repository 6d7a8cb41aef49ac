// Runs the built nc2cdl as a user meets it, in a scratch directory of its
// own: the console texts it shows, a drawing left by an earlier run, and
// the fixtures.
#pragma once

#include "process_run.h"
#include "scratch_dir.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

inline const std::string nc2cdl = NC2CDL_BINARY;

// The console texts, each whole, as the program writes them to a pipe.
inline constexpr std::string_view banner =
    "\n"
    "Conversion program for nc to cdl file (3d only), ver 2.0\n"
    "***** NC tool path to CDL wireframe drawing *****\n";
inline constexpr std::string_view ask_nc_name = "Input file name: ";
inline constexpr std::string_view ask_drawing_name = "Input new file name: ";
inline constexpr std::string_view overwrite_question = "File already exits! Overwrite it?(y/n):";
inline constexpr std::string_view processing = "Processing.....";
inline std::string cant_open(std::string_view name) { return "Can't open file " + std::string(name) + "\n"; }
// Everything a pipe gets up to the answer to the second prompt.
inline std::string prompts() {
  return std::string(banner) + std::string(ask_nc_name) + std::string(ask_drawing_name);
}
// The same, then the overwrite question answered "y".
inline std::string confirmed_prompts() { return prompts() + std::string(overwrite_question) + "y\n"; }

// A drawing left by an earlier run, dated long ago, so that a file left
// alone can be told from one written again with the same bytes.
inline constexpr std::string_view old_drawing =
    "VIEW 1,1,0,0,0,1,0,0,0,1\r\n"
    "LINE  1.000,2.000,3.000,4.000,5.000,6.000,10,1,1\r\n";
void put_old_drawing(const scratch_dir& dir, std::string_view name);
// The old drawing under two names in `folder` ("" or ending in "/"),
// part.cdl and hard.cdl, as a drawing shared with another folder: it is
// replaced in place.
void put_linked_drawing(const scratch_dir& dir, const std::string& folder = "");
testing::AssertionResult old_drawing_untouched(const scratch_dir& dir, std::string_view name);

// The bytes of a file in tests/program/fixtures.
std::string fixture(std::string_view name);

// The README's worked example, the program most runs convert: put into
// dir under `name`, its bytes, and the drawing it gives.
void put_worked_example(const scratch_dir& dir, std::string_view name = "part.nc");
std::string worked_example_nc();
std::string worked_example_drawing();

// A run through pipes in the directory: stdin fed from the given bytes, or
// as the options say; stdout and stderr caught apart.
program_result run_piped(const scratch_dir& dir, std::string_view input);
program_result run_piped(const scratch_dir& dir, program_options options);
program_result run_with_stdin_closed(const scratch_dir& dir);
