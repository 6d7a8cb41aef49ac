// Reads of the NC file and writes of the drawing that fail after N bytes,
// injected by the preloaded fault library, on every way through the
// conversion: each run ends with its status, and the directory is as it
// was, a confirmed drawing byte for byte, a new name absent, no temporary
// file left.
#include <cstddef>
#include <map>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "injected_faults.h"
#include "program_run.h"
#include "work_files.h"

namespace {

enum class faulty { nc_read, drawing_write, drawing_close };

// Where the fault comes, counted in bytes of the file.
enum class counted {
  from_start,   // offset bytes in
  end_of_call,  // offset bytes after the end of read or write number `call` (from 0) of a run without faults
  from_end,     // offset bytes after the file's last byte
};

struct fault_case {
  faulty what;
  counted from;
  std::size_t call;
  long long offset;
  const char* error;  // of a failed write
  int status;
  const char* why;
};

// The first chunk or block ends where the first read of a run without
// faults ended: 64 KiB chunks on threads, 256 KiB blocks alone.
const fault_case read_faults[] = {
    {faulty::nc_read, counted::from_start, 0, 0, "", 1, "the first read fails"},
    {faulty::nc_read, counted::from_start, 0, 1, "", 1, "one byte is read, then the read fails"},
    {faulty::nc_read, counted::end_of_call, 0, -1, "", 1, "the first read is one byte short, the next fails"},
    {faulty::nc_read, counted::end_of_call, 0, 0, "", 1, "the first chunk whole, the second read fails"},
    {faulty::nc_read, counted::end_of_call, 0, 1, "", 1, "the second read gives one byte, then the next fails"},
    {faulty::nc_read, counted::end_of_call, 1, 0, "", 1, "two chunks whole, the third read fails"},
    {faulty::nc_read, counted::from_start, 0, 50'000, "", 1, "partway: 50 KB into the 540 KB program"},
    {faulty::nc_read, counted::from_start, 0, 300'000, "", 1, "partway, with chunks converted and written"},
    {faulty::nc_read, counted::from_end, 0, -1, "", 1, "the last byte cannot be read"},
    {faulty::nc_read, counted::from_end, 0, 0, "", 1, "every byte read, the read that finds the end fails"},
};

// A disk that fills takes a write short, then fails the next one.
const fault_case write_faults[] = {
    {faulty::drawing_write, counted::from_start, 0, 0, "ENOSPC", 255, "the first write fails: the disk is full"},
    {faulty::drawing_write, counted::from_start, 0, 1, "ENOSPC", 255, "one byte fits"},
    {faulty::drawing_write, counted::end_of_call, 0, -1, "ENOSPC", 255, "the first write is one byte short"},
    {faulty::drawing_write, counted::end_of_call, 0, 0, "EIO", 255, "the second write fails outright, an I/O error"},
    {faulty::drawing_write, counted::end_of_call, 0, 1, "ENOSPC", 255, "one byte of the second write fits"},
    {faulty::drawing_write, counted::end_of_call, 1, 0, "EIO", 255, "the third write fails"},
    {faulty::drawing_write, counted::from_end, 0, -1, "ENOSPC", 255, "the last byte does not fit"},
    {faulty::drawing_write, counted::from_end, 0, 0, "ENOSPC", 0, "the whole drawing fits: the run completes"},
    {faulty::drawing_close, counted::from_start, 0, 0, "", 255, "every write succeeds, the close fails"},
};

// The reads and writes of a run without faults on the path, to place the
// faults at the boundaries that run had.
struct clean_run {
  std::vector<unsigned long long> reads, writes;
};

const clean_run& clean_run_on(const conversion_path& path) {
  static std::map<const conversion_path*, clean_run> runs;
  if (auto it = runs.find(&path); it != runs.end()) return it->second;
  scratch_dir dir, log;
  dir.write("part.nc", zigzag_nc(long_program));
  std::vector<std::string> faults = path.faults;
  faults.insert(faults.end(), {"NC2CDL_FAULT_READ_FILE=part.nc", "NC2CDL_FAULT_WRITE_FILE=part.cdl"});
  program_options options = with_faults(faults, log);
  options.input = "part.nc\npart.cdl\n";
  options.one_core = path.one_core;
  const program_result run = run_piped(dir, options);
  EXPECT_EQ(run.end(), exited(0)) << run.err;
  EXPECT_EQ(dir.read("part.cdl"), zigzag_drawing(long_program));
  const std::vector<std::string> calls = noted_calls(log);
  EXPECT_EQ(took_threads(calls), path.threads);
  return runs[&path] = {call_sizes(calls, "read"), call_sizes(calls, "write")};
}

unsigned long long fault_byte(const fault_case& c, const clean_run& clean) {
  const std::vector<unsigned long long>& sizes = c.what == faulty::nc_read ? clean.reads : clean.writes;
  const unsigned long long total = c.what == faulty::nc_read ? zigzag_nc(long_program).size()
                                                             : zigzag_drawing(long_program).size();
  switch (c.from) {
    case counted::from_start:
      return static_cast<unsigned long long>(c.offset);
    case counted::end_of_call: {
      EXPECT_GT(sizes.size(), c.call + 1) << "the run without faults made too few calls";
      const std::size_t through = std::min(c.call + 1, sizes.size());
      const auto end = std::accumulate(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(through), 0ull);
      return static_cast<unsigned long long>(static_cast<long long>(end) + c.offset);
    }
    case counted::from_end:
      break;
  }
  return static_cast<unsigned long long>(static_cast<long long>(total) + c.offset);
}

// After the failed call, nothing more of its kind: the run does not go on
// reading a file that failed, nor writing a drawing that is lost. Threads
// write their chunks at once, so that the writes under way when one fails
// may still end after it (`under_way` calls); none starts after that.
testing::AssertionResult failure_ends_the_calls(const std::vector<std::string>& calls, const std::string& kind,
                                                std::size_t under_way = 0) {
  bool failed = false;
  std::size_t after = 0;
  for (const std::string& c : calls) {
    if (c == kind + " failed" && !failed) {
      failed = true;
    } else if (failed && c.rfind(kind + " ", 0) == 0 && ++after > under_way) {
      return testing::AssertionFailure() << "\"" << c << "\" after the failure";
    }
  }
  if (!failed) return testing::AssertionFailure() << "no " << kind << " failed";
  return testing::AssertionSuccess();
}

// The chunks that threads may have converted and be writing at once: a
// thread's own and the ring's, which holds ten of them.
constexpr std::size_t chunks_under_way = 10;

void run_fault_cases(const fault_case* cases, std::size_t count) {
  for (const conversion_path& path : conversion_paths) {
    SCOPED_TRACE(path.why);
    const clean_run& clean = clean_run_on(path);
    for (const fault_case& c : std::vector<fault_case>(cases, cases + count)) {
      SCOPED_TRACE(c.why);
      for (const long_run& r : long_runs) {
        SCOPED_TRACE(r.why());
        scratch_dir dir, log;
        const auto before = r.lay_out(dir);
        const std::string drawing = r.drawing();
        const std::string at = std::to_string(fault_byte(c, clean));
        std::vector<std::string> faults = path.faults;
        switch (c.what) {
          case faulty::nc_read:
            faults.insert(faults.end(), {"NC2CDL_FAULT_READ_FILE=part.nc", "NC2CDL_FAULT_READ_AFTER=" + at});
            break;
          case faulty::drawing_write:
            faults.insert(faults.end(), {"NC2CDL_FAULT_WRITE_FILE=" + drawing, "NC2CDL_FAULT_WRITE_AFTER=" + at,
                                         std::string("NC2CDL_FAULT_WRITE_ERROR=") + c.error});
            break;
          case faulty::drawing_close:
            faults.push_back("NC2CDL_FAULT_CLOSE_FILE=" + drawing);
            break;
        }
        program_options options = with_faults(faults, log);
        options.input = r.input();
        options.one_core = path.one_core;
        const program_result run = run_piped(dir, options);
        EXPECT_EQ(run.end(), exited(c.status)) << "fault at byte " << at;
        EXPECT_EQ(run.out, r.up_to_processing());
        EXPECT_EQ(run.err, "");
        const std::vector<std::string> calls = noted_calls(log);
        EXPECT_EQ(took_threads(calls), path.threads);
        if (c.status == 0) {
          EXPECT_EQ(dir.read(drawing), zigzag_drawing(long_program));
          continue;
        }
        EXPECT_EQ(snapshot(dir), before) << "fault at byte " << at;
        if (c.what == faulty::nc_read) {
          EXPECT_TRUE(failure_ends_the_calls(calls, "read"));
        }
        if (c.what == faulty::drawing_write) {
          // Each other chunk's write may be under way: a part of it, then
          // the rest refused.
          EXPECT_TRUE(failure_ends_the_calls(calls, "write", path.threads ? 2 * (chunks_under_way - 1) : 0));
        }
      }
    }
  }
}

TEST(InjectedFault, NcReadFailingAfterNBytesEndsWithStatus1AndLeavesTheDirectoryAsItWas) {
  run_fault_cases(read_faults, std::size(read_faults));
}

TEST(InjectedFault, DrawingWriteOrCloseFailingEndsWithStatus255AndLeavesTheDirectoryAsItWas) {
  run_fault_cases(write_faults, std::size(write_faults));
}

// A drawing that can no longer be complete is not worth the rest of the
// NC file: a disk full at the first byte of a long program ends the run
// after a few blocks, not after reading the whole program.
TEST(InjectedFault, DrawingWriteFailingStopsTheReadingOfTheNcFile) {
  constexpr int lines = 400000;  // 5.4 MB of NC: many chunks and blocks
  const std::string nc = zigzag_nc(lines);
  for (const conversion_path& path : conversion_paths) {
    SCOPED_TRACE(path.why);
    scratch_dir dir, log;
    dir.write("part.nc", nc);
    std::vector<std::string> faults = path.faults;
    faults.insert(faults.end(), {"NC2CDL_FAULT_READ_FILE=part.nc", "NC2CDL_FAULT_WRITE_FILE=part.cdl",
                                 "NC2CDL_FAULT_WRITE_AFTER=0", "NC2CDL_FAULT_WRITE_ERROR=ENOSPC"});
    program_options options = with_faults(faults, log);
    options.input = "part.nc\npart.cdl\n";
    options.one_core = path.one_core;
    const program_result run = run_piped(dir, options);
    EXPECT_EQ(run.end(), exited(255));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"part.nc"});
    const std::vector<std::string> calls = noted_calls(log);
    const std::vector<unsigned long long> reads = call_sizes(calls, "read");
    const auto read_in_all = std::accumulate(reads.begin(), reads.end(), 0ull);
    EXPECT_LT(read_in_all, nc.size() / 2) << "of " << nc.size() << " bytes";
    // Every write fails: one for each chunk under way at most, of the
    // drawing's 20 MB.
    EXPECT_LE(std::count(calls.begin(), calls.end(), "write failed"), path.threads ? chunks_under_way : 1);
  }
}

}  // namespace
