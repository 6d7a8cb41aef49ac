// Micro-benchmarks of the conversion's hot functions on generated input.
// Each checks its result once before timing; format_coordinate and the
// number reading are also timed against snprintf("%.3f") and strtof on the
// same inputs, and the speed-ups are printed after the table.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "cdl/coordinate.h"
#include "cdl/drawing_file.h"
#include "generate_nc.h"
#include "nc/axis_scan.h"
#include "nc/nc_reader.h"
#include "nc/usual_lines.h"
#include "run/convert.h"

namespace {

constexpr std::uint64_t seed = 20261222;

// The number texts of a generated program, as the scan cuts them: every run
// behind an axis letter, where it stands in the program (so that, as for a
// line from the reader, bytes behind it may be read), and as a string of
// its own for strtof.
struct number_text {
  std::string_view in_place;
  std::string copy;
};

const std::vector<number_text>& number_texts() {
  static const std::string nc = generate_nc(std::size_t{1} << 20, seed) + std::string(nc_text_slack, ' ');
  static const std::vector<number_text> texts = [] {
    std::vector<number_text> out;
    for (std::size_t j = 0; j + nc_text_slack < nc.size(); ++j) {
      if (nc[j] != 'X' && nc[j] != 'Y' && nc[j] != 'Z') continue;
      std::size_t end = j + 1;
      while (end < nc.size() && std::strchr("0123456789.-+", nc[end]) != nullptr) ++end;
      out.push_back({std::string_view(nc).substr(j + 1, end - j - 1), nc.substr(j + 1, end - j - 1)});
    }
    return out;
  }();
  return texts;
}

// The coordinates those texts stand for, as the scan stores them.
const std::vector<float>& coordinates() {
  static const std::vector<float> values = [] {
    std::vector<float> out;
    for (const number_text& t : number_texts()) {
      float v = read_number_text(t.in_place, nc_text_slack);
      out.push_back(t.copy.find('.') == std::string::npos ? v / implied_divisor : v);
    }
    return out;
  }();
  return values;
}

std::vector<std::string_view> lines_of(const std::string& nc) {
  std::vector<std::string_view> out;
  for (std::size_t begin = 0, lf; (lf = nc.find('\n', begin)) != std::string::npos; begin = lf + 1)
    out.emplace_back(nc.data() + begin, lf + 1 - begin);
  return out;
}

const std::string& generated_program(nc_kind kind = nc_kind::mixed) {
  static const std::string mixed = generate_nc(std::size_t{16} << 20, seed);
  static const std::string dense = generate_nc(std::size_t{16} << 20, seed, nc_kind::dense);
  return kind == nc_kind::dense ? dense : mixed;
}

// Items and bytes handled by one iteration, turned into the rates the table shows.
void set_rates(benchmark::State& state, std::size_t items, std::size_t bytes) {
  const auto n = static_cast<std::size_t>(state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(n * items));
  state.SetBytesProcessed(static_cast<std::int64_t>(n * bytes));
}

std::size_t snprintf_coordinate(float v, char* out) {
  return static_cast<std::size_t>(std::snprintf(out, coordinate_text_max + 1, "%.3f", static_cast<double>(v)));
}

void BM_format_coordinate(benchmark::State& state) {
  const auto& values = coordinates();
  char ours[coordinate_text_max], theirs[coordinate_text_max + 1];
  for (float v : values) {
    const std::size_t n = format_coordinate(v, ours);
    if (n != snprintf_coordinate(v, theirs) || std::memcmp(ours, theirs, n) != 0) {
      state.SkipWithError("format_coordinate differs from %.3f");
      return;
    }
  }
  std::size_t bytes = 0;
  for (float v : values) bytes += format_coordinate(v, ours);
  for (auto _ : state) {
    for (float v : values) {
      format_coordinate(v, ours);
      benchmark::DoNotOptimize(ours);
    }
  }
  set_rates(state, values.size(), bytes);
}
BENCHMARK(BM_format_coordinate);

void BM_snprintf_coordinate(benchmark::State& state) {
  const auto& values = coordinates();
  char out[coordinate_text_max + 1];
  std::size_t bytes = 0;
  for (float v : values) bytes += snprintf_coordinate(v, out);
  for (auto _ : state) {
    for (float v : values) {
      snprintf_coordinate(v, out);
      benchmark::DoNotOptimize(out);
    }
  }
  set_rates(state, values.size(), bytes);
}
BENCHMARK(BM_snprintf_coordinate);

std::size_t text_bytes(const std::vector<number_text>& texts) {
  std::size_t n = 0;
  for (const auto& t : texts) n += t.copy.size();
  return n;
}

void BM_read_number_text(benchmark::State& state) {
  const auto& texts = number_texts();
  for (const auto& t : texts) {
    if (read_number_text(t.in_place, nc_text_slack) != std::strtof(t.copy.c_str(), nullptr)) {
      state.SkipWithError("read_number_text differs from strtof");
      return;
    }
  }
  // As the scan reads a number of a line from the reader, with the bytes
  // behind it there to be read.
  for (auto _ : state)
    for (const auto& t : texts) benchmark::DoNotOptimize(read_number_text(t.in_place, nc_text_slack));
  set_rates(state, texts.size(), text_bytes(texts));
}
BENCHMARK(BM_read_number_text);

void BM_strtof(benchmark::State& state) {
  const auto& texts = number_texts();
  for (auto _ : state)
    for (const auto& t : texts) benchmark::DoNotOptimize(std::strtof(t.copy.c_str(), nullptr));
  set_rates(state, texts.size(), text_bytes(texts));
}
BENCHMARK(BM_strtof);

void BM_scan_axis_words(benchmark::State& state) {
  const std::string nc = generate_nc(std::size_t{1} << 20, seed) + std::string(nc_text_slack, ' ');
  const auto lines = lines_of(nc);
  conversion_state s;
  scan_axis_words("N10 G01 X12.5 Y-300 Z.25\r\n", s);
  if (s.xx != 12.5f || s.yy != -0.3f || s.zz != 0.25f || s.pfil != 1) {
    state.SkipWithError("scan_axis_words read a wrong point");
    return;
  }
  for (auto _ : state) {
    for (std::string_view line : lines) {
      scan_axis_words(line, s, nc_text_slack);  // the next line stands behind it
      s.pfil = 0;
    }
    benchmark::DoNotOptimize(s);
  }
  set_rates(state, lines.size(), nc.size());
}
BENCHMARK(BM_scan_axis_words);

// The scan of the usual lines alone, batch after batch over a program in
// memory, on the mixed kind, then on the dense one, in the widest form the
// processor takes; a line of another form is stepped over, as the walk
// would take it. Its taker only sums the lengths of the coordinates'
// texts, so that they are made but no record is written.
struct text_lengths_summed {
  std::size_t& sum;
  [[gnu::always_inline]] void operator()(int, const usual_scan::taken_line& line) const {
    sum += std::size_t{line.length[0]} + line.length[1] + line.length[2];
  }
};

void BM_scan_usual_lines(benchmark::State& state) {
  const std::string program = generated_program(state.range(0) == 0 ? nc_kind::mixed : nc_kind::dense);
  const std::string nc = program + std::string(nc_text_slack, ' ');
  const char* const lim = nc.data() + program.size();
  std::size_t lines = 0;
  for (auto _ : state) {
    usual_lines got;
    std::size_t lengths = 0;
    lines = 0;
    for (const char* p = nc.data(); p < lim;) {
      with_widest_masks(
          [&]<bool avx2>() { usual_scan::scan<avx2>(p, lim, lim + nc_text_slack, got, text_lengths_summed{lengths}); });
      if (got.count == 0) {
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(lim - p))) + 1;
        ++lines;
        continue;
      }
      p = got.end[got.count - 1];
      lines += static_cast<std::size_t>(got.count);
    }
    benchmark::DoNotOptimize(lengths);
  }
  set_rates(state, lines, program.size());
}
BENCHMARK(BM_scan_usual_lines)->Arg(0)->Arg(1)->ArgName("dense")->Unit(benchmark::kMillisecond);

void BM_read_nc_line(benchmark::State& state) {
  const std::string& nc = generated_program();
  std::size_t expected = 0;
  for (char ch : nc) expected += ch == '\n';
  for (auto _ : state) {
    nc_reader ff(nc);
    std::size_t n = 0;
    while (read_nc_line(ff) == read_outcome::line) ++n;
    if (n != expected) {
      state.SkipWithError("read_nc_line lost lines");
      return;
    }
  }
  set_rates(state, expected, nc.size());
}
BENCHMARK(BM_read_nc_line);

// The whole conversion from memory into /dev/null: reading, scanning,
// formatting and buffering together, without the file system; on the
// mixed kind of program, then on the dense one, where nearly every line
// is a move.
void BM_convert(benchmark::State& state) {
  const std::string& nc = generated_program(state.range(0) == 0 ? nc_kind::mixed : nc_kind::dense);
  for (auto _ : state) {
    nc_reader ff(nc);
    drawing_file gg(os::handle{::open("/dev/null", O_WRONLY | O_CLOEXEC)});
    if (convert(ff, gg) != conversion_outcome::completed || gg.finish() != os::write_outcome::ok) {
      state.SkipWithError("conversion failed");
      return;
    }
  }
  set_rates(state, 1, nc.size());
}
BENCHMARK(BM_convert)->Arg(0)->Arg(1)->ArgName("dense")->Unit(benchmark::kMillisecond);

// Keeps the console table and remembers each benchmark's time per
// iteration, for the speed-ups printed at the end: the median of the
// repetitions where there are several, which the machine's other work
// disturbs least.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) {
        failed_ = true;
      } else if (run.run_type == Run::RT_Iteration) {
        seconds_.try_emplace(run.run_name.function_name, run.GetAdjustedRealTime());
      } else if (run.aggregate_name == "median") {
        seconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }
  bool failed() const { return failed_; }
  void print_ratio(const char* ours, const char* theirs) const {
    auto a = seconds_.find(ours), b = seconds_.find(theirs);
    if (a == seconds_.end() || b == seconds_.end() || a->second <= 0) return;
    std::printf("%s is %.1f times as fast as %s\n", ours + 3, b->second / a->second, theirs + 3);
  }

 private:
  std::map<std::string, double> seconds_;
  bool failed_ = false;
};

}  // namespace

// Without options of its own, the run repeats every benchmark and shuffles
// the repetitions, so that each speed-up compares medians taken side by side.
int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=7";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  if (argc == 1) args.insert(args.end(), {repetitions, interleave, aggregates});
  argc = static_cast<int>(args.size());
  args.push_back(nullptr);
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratio_reporter reporter;
  const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratio("BM_format_coordinate", "BM_snprintf_coordinate");
  reporter.print_ratio("BM_read_number_text", "BM_strtof");
  return ran == 0 || reporter.failed() ? 1 : 0;
}
