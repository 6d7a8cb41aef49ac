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

#include "cdl/records.h"
#include "conversion_state.h"
#include "nc/chunk_state.h"
#include "nc/nc_reader.h"
#include "nc/nc_source.h"
#include "os/process.h"

namespace {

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

  nc_source source(nc_file);
  conversion_state s;
  bool longer_line = false;  // a line longer than a chunk stopped the chunking
  for (;;) {
    chunk& c = chunks.next_free();
    c.text.resize(settings.chunk_size + nc_text_slack);
    const nc_block got = source.fill_lines(c.text.data(), settings.chunk_size);
    longer_line = got.kind == block_kind::longer_than_block;
    if (got.kind != block_kind::lines) break;
    c.size = got.size;
    c.entry = s;
    s = state_after_chunk({c.text.data(), c.size}, s);
    chunks.queue(c);
  }
  chunks.finish();
  for (std::thread& t : threads) t.join();
  // The rest goes through the per-line loop on this thread, that line first.
  if (longer_line) return convert_rest(source, s, gg);
  return source.failed() ? conversion_outcome::read_failed : conversion_outcome::completed;
}
