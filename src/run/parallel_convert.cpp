// The conversion spread over several cores: chunks of whole lines, each
// converted from the state the chunks before it leave, written in order.
#include "run/parallel_convert.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cdl/records.h"
#include "conversion_state.h"
#include "nc/axis_scan.h"
#include "nc/nc_reader.h"
#include "os/process.h"

namespace {

// The last byte equal to ch in [p, p + n), or nullptr.
const void* last_byte(const void* p, int ch, std::size_t n) {
  const auto* begin = static_cast<const char*>(p);
  for (const char* q = begin + n; q != begin;)
    if (*--q == static_cast<char>(ch)) return q;
  return nullptr;
}

constexpr std::size_t most_workers = 8;
constexpr std::size_t default_chunk_size = std::size_t{1} << 16;

// Where a chunk is on its way through.
enum class stage { free, queued, converted };

// One chunk of NC lines on its way through: read, converted, written.
struct chunk {
  std::vector<char> text;  // whole NC lines, raw, then nc_text_slack bytes of room
  std::size_t size = 0;
  conversion_state entry;  // the state before its first line
  drawing_file records;    // its LINE records, in memory
  stage at = stage::free;  // guarded by the pipeline's mutex
};

// The ring of chunks and the threads around it. This thread fills free
// chunks in turn, the workers convert queued ones in any order, and the
// writer writes converted ones out in turn and frees them.
class pipeline {
 public:
  explicit pipeline(std::size_t chunks) : ring_(chunks) {}

  // The chunk to fill next, once the writer is done with it.
  chunk& next_free() {
    chunk& c = ring_[filled_ % ring_.size()];
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return c.at == stage::free; });
    return c;
  }
  void queue(chunk& c) {
    {
      std::lock_guard lock(mutex_);
      c.at = stage::queued;
      waiting_.push_back(&c);
      ++filled_;
    }
    work_.notify_one();
  }
  // No chunk follows: the workers and the writer stop once every chunk is written.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    work_.notify_all();
    converted_.notify_one();
  }

  void convert_chunks() {
    for (;;) {
      chunk* c;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return finished_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        c = waiting_.front();
        waiting_.pop_front();
      }
      c->records.clear();
      nc_reader ff(c->text.data(), c->size);
      conversion_state s = c->entry;
      convert_lines(ff, s, c->records);  // text in memory: no read can fail
      {
        std::lock_guard lock(mutex_);
        c->at = stage::converted;
      }
      converted_.notify_one();
    }
  }

  void write_chunks(drawing_file& gg) {
    for (std::size_t written = 0;; ++written) {
      chunk& c = ring_[written % ring_.size()];
      {
        std::unique_lock lock(mutex_);
        converted_.wait(lock, [&] { return c.at == stage::converted || (finished_ && written == filled_); });
        if (c.at != stage::converted) return;
      }
      gg.put(c.records.text());
      {
        std::lock_guard lock(mutex_);
        c.at = stage::free;
      }
      freed_.notify_one();
    }
  }

 private:
  std::vector<chunk> ring_;
  std::mutex mutex_;
  std::condition_variable work_;       // a chunk was queued, or the input ended
  std::condition_variable converted_;  // for the writer
  std::condition_variable freed_;      // for this thread
  std::deque<chunk*> waiting_;
  std::size_t filled_ = 0;  // chunks queued so far
  bool finished_ = false;
};

// The NC file as the chunks see it: raw bytes up to the first Ctrl-Z, and
// only what ends with a line feed.
class chunk_reader {
 public:
  explicit chunk_reader(os::handle file) : file_(file) {}

  // Fills c with the bytes held over from the last chunk and then at least
  // chunk_size more, cut after the last line feed. False when no whole line
  // is left.
  bool fill(chunk& c, std::size_t chunk_size) {
    c.size = 0;
    append(c, held_.data(), held_.size());
    held_.clear();
    std::size_t cut = last_line_end(c, 0);
    while (!ended_ && (c.size < chunk_size || cut == 0)) {
      const std::size_t from = c.size;
      read_more(c, chunk_size);
      cut = std::max(cut, last_line_end(c, from));
    }
    held_.assign(c.text.data() + cut, c.size - cut);
    c.size = cut;
    return cut > 0;
  }
  bool failed() const { return failed_; }

 private:
  void append(chunk& c, const char* bytes, std::size_t n) {
    reserve(c, c.size + n);
    std::memcpy(c.text.data() + c.size, bytes, n);
    c.size += n;
  }
  static void reserve(chunk& c, std::size_t n) {
    if (c.text.size() < n + nc_text_slack) c.text.resize(std::max(2 * c.text.size(), n + nc_text_slack));
  }
  // One read of at most chunk_size bytes; the end of the file, a read error
  // or a Ctrl-Z ends the input.
  void read_more(chunk& c, std::size_t chunk_size) {
    reserve(c, c.size + chunk_size);
    const os::read_result got = os::read_some(file_, c.text.data() + c.size, chunk_size);
    if (got.size == 0) {
      failed_ = got.failed;
      ended_ = true;
      return;
    }
    std::size_t n = got.size;
    char* fresh = c.text.data() + c.size;
    if (void* eof = std::memchr(fresh, dos_eof, n)) {
      n = static_cast<std::size_t>(static_cast<char*>(eof) - fresh);
      ended_ = true;
    }
    c.size += n;
  }
  // Just past the last line feed in c.text[from, size), or 0 when none.
  static std::size_t last_line_end(const chunk& c, std::size_t from) {
    const void* lf = last_byte(c.text.data() + from, '\n', c.size - from);
    return lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - c.text.data()) + 1 : 0;
  }

  os::handle file_;
  bool ended_ = false;
  bool failed_ = false;
  std::string held_;  // the unfinished line at the end of the last read
};

// The lines of a raw chunk that hold a given letter, from the last one back;
// each is handed on as the reader would: CRs removed, line feed last.
class lines_backwards {
 public:
  lines_backwards(const chunk& c, char letter) : begin_(c.text.data()), end_(begin_ + c.size), letter_(letter) {}

  bool next(std::string& line) {
    const void* hit = last_byte(begin_, letter_, static_cast<std::size_t>(end_ - begin_));
    if (hit == nullptr) return false;
    const char* at = static_cast<const char*>(hit);
    const void* lf_before = last_byte(begin_, '\n', static_cast<std::size_t>(at - begin_));
    const char* start = lf_before ? static_cast<const char*>(lf_before) + 1 : begin_;
    const char* lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end_ - at)));
    line.clear();
    for (const char* p = start; p <= lf; ++p)
      if (*p != '\r') line += *p;
    end_ = start;
    return true;
  }

 private:
  const char* begin_;
  const char* end_;
  char letter_;
};

// The value the last line of the chunk that takes an axis word of `letter`
// gives that axis, or `before` when no line does.
float last_axis_value(const chunk& c, char letter, float conversion_state::*axis, float before,
                      std::string& line) {
  constexpr float unset = std::bit_cast<float>(0x7FC00000u);  // scanning never stores a NaN
  lines_backwards lines(c, letter);
  while (lines.next(line)) {
    conversion_state probe;
    probe.*axis = unset;
    scan_axis_words(line, probe);
    if (std::bit_cast<std::uint32_t>(probe.*axis) != std::bit_cast<std::uint32_t>(unset)) return probe.*axis;
  }
  return before;
}

// The number of line feeds in [p, end), sixteen bytes at a time: this
// thread counts every chunk before any worker may start on the next one.
// Each byte lane counts up to 255 matches, then the lanes are summed.
std::size_t count_line_feeds(const char* p, const char* end) {
  std::size_t n = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  while (end - p >= 16) {
    __m128i lanes = zero;
    for (int k = 0; k < 255 && end - p >= 16; ++k, p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, lf));  // a match is -1
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    n += static_cast<std::size_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  }
#endif
  for (; p < end; ++p) n += *p == '\n';
  return n;
}

// The state after the chunk's last line, from the state before its first:
// the point from the last lines that set each axis, the counters from the
// number of lines.
conversion_state state_after(const chunk& c, const conversion_state& before, std::string& line) {
  conversion_state s = before;
  s.xx = s.xold = last_axis_value(c, 'X', &conversion_state::xx, before.xx, line);
  s.yy = s.yold = last_axis_value(c, 'Y', &conversion_state::yy, before.yy, line);
  s.zz = s.zold = last_axis_value(c, 'Z', &conversion_state::zz, before.zz, line);
  const std::size_t lines = count_line_feeds(c.text.data(), c.text.data() + c.size);
  // The count stops at its largest value, as line by line.
  constexpr std::size_t most = std::numeric_limits<std::int32_t>::max();
  s.delychk = static_cast<std::int32_t>(std::min(static_cast<std::size_t>(s.delychk) + lines, most));
  if (lines % 2 != 0) s.colochk = -s.colochk;
  s.pfil = 0;
  return s;
}

}  // namespace

parallel_settings default_parallel_settings() {
  const std::size_t cores = os::usable_cores();
  return {std::min(cores > 1 ? cores - 1 : 1, most_workers), default_chunk_size};
}

conversion_outcome convert_in_parallel(os::handle nc_file, drawing_file& gg, parallel_settings settings) {
  write_view_record(gg);
  // Two chunks beside each worker's: one being read, one being written.
  pipeline chunks(settings.workers + 2);
  std::vector<std::thread> threads;
  try {
    threads.emplace_back(&pipeline::write_chunks, &chunks, std::ref(gg));
    for (std::size_t k = 0; k < settings.workers; ++k) threads.emplace_back(&pipeline::convert_chunks, &chunks);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the run goes on with those there are.
  }
  if (threads.size() < 2) {
    chunks.finish();
    for (std::thread& t : threads) t.join();
    nc_reader ff(nc_file);
    conversion_state s;
    return convert_lines(ff, s, gg);  // no worker, so nothing was written yet
  }

  chunk_reader reader(nc_file);
  conversion_state s;
  std::string line;
  for (;;) {
    chunk& c = chunks.next_free();
    if (!reader.fill(c, settings.chunk_size)) break;
    c.entry = s;
    s = state_after(c, s, line);
    chunks.queue(c);
  }
  chunks.finish();
  for (std::thread& t : threads) t.join();
  return reader.failed() ? conversion_outcome::read_failed : conversion_outcome::completed;
}
