// Running nc2cdl with the fault library preloaded (tests/fault): the
// environment that chooses the faults, and the calls it noted.
#pragma once

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process_run.h"
#include "program_run.h"
#include "scratch_dir.h"
#include "work_files.h"

// The ways through a conversion, and how a run is made to take each.
struct conversion_path {
  std::vector<std::string> faults;  // NAME=value for the fault library
  bool one_core;
  bool threads;  // whether a thread besides the first is started
  const char* why;
};

// Only a program built with Linux's affinity call sees that it may use one
// core; from POSIX calls alone it knows the cores online, and starts threads.
#ifdef NC2CDL_SEES_AFFINITY
inline constexpr bool one_core_seen = true;
#else
inline constexpr bool one_core_seen = false;
#endif

inline const conversion_path conversion_paths[] = {
    {{}, false, true, "on all cores: chunks read, converted and written on every thread"},
    {{}, true, !one_core_seen,
     one_core_seen ? "on one core: the per-line loop, no thread" : "on one core unseen: chunks on every thread"},
    {{"NC2CDL_FAULT_THREADS=0"}, false, false, "no thread can be started: this thread takes the chunks alone"},
    {{"NC2CDL_FAULT_THREADS=1"}, false, true, "one thread starts, no more: it and this one take the chunks"},
};

// A run that converts part.nc, the long zigzag program, either into
// part.cdl over an old drawing, confirmed, or into the new name new.cdl:
// the folder it starts from, the dialogue's input and the drawing's name.
struct long_run {
  bool confirmed;

  const char* why() const { return confirmed ? "the confirmed drawing part.cdl" : "the new name new.cdl"; }
  std::string drawing() const { return confirmed ? "part.cdl" : "new.cdl"; }
  std::string input() const { return confirmed ? "part.nc\npart.cdl\ny" : "part.nc\nnew.cdl\n"; }
  // What the console shows up to the conversion: the prompts, the question
  // and its key for the confirmed drawing, and "Processing.....".
  std::string up_to_processing() const {
    return prompts() + (confirmed ? std::string(overwrite_question) + "y\n" : std::string()) + std::string(processing);
  }
  // Lays out part.nc and the old part.cdl; gives the folder as it is then.
  std::map<std::string, file_state> lay_out(const scratch_dir& dir) const {
    dir.write("part.nc", zigzag_nc(long_program));
    put_old_drawing(dir, "part.cdl");
    return snapshot(dir);
  }
};
inline constexpr long_run long_runs[] = {{true}, {false}};

// Options for a run with the library preloaded and the given faults. The
// library comes before a sanitizer's runtime, which is told not to mind.
inline program_options with_faults(std::vector<std::string> faults, const scratch_dir& log_dir) {
  program_options options;
  const char* asan = std::getenv("ASAN_OPTIONS");
  faults.push_back(std::string("LD_PRELOAD=") + NC2CDL_FAULT_LIBRARY);
  faults.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : std::string()) +
                   "verify_asan_link_order=0");
  faults.push_back("NC2CDL_FAULT_LOG=" + (log_dir / "calls").string());
  options.environment = std::move(faults);
  return options;
}

// The calls the library noted, one a line: "read 65536", "write failed", "thread".
inline std::vector<std::string> noted_calls(const scratch_dir& log_dir) {
  std::vector<std::string> calls;
  std::error_code ec;
  if (!std::filesystem::exists(log_dir / "calls", ec)) return calls;
  std::istringstream lines(log_dir.read("calls"));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  return calls;
}

// Waits, for a generous time, until the library has noted the call.
inline bool wait_for_call(const scratch_dir& log_dir, const std::string& call) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    for (const std::string& c : noted_calls(log_dir))
      if (c == call) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The sizes of the counted reads or writes ("read" or "write") that went through.
inline std::vector<unsigned long long> call_sizes(const std::vector<std::string>& calls, const std::string& kind) {
  std::vector<unsigned long long> sizes;
  for (const std::string& c : calls) {
    if (c.rfind(kind + " ", 0) == 0 && c.find_first_not_of("0123456789", kind.size() + 1) == std::string::npos)
      sizes.push_back(std::stoull(c.substr(kind.size() + 1)));
  }
  return sizes;
}

inline bool took_threads(const std::vector<std::string>& calls) {
  std::size_t started = 0;
  for (const std::string& c : calls) started += c == "thread";
  return started >= 1;
}
