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

// What the chunks in flight may hold in all, NC text and records: a chunk
// of 64 KiB takes its text and a record buffer of 256 KiB, which holds the
// records of a dense program's chunk without growing. Within that, the
// ring is deep enough that a worker held up on one chunk leaves the
// reading and the writing running on the others.
constexpr std::size_t ring_memory = std::size_t{4} << 20;
constexpr std::size_t records_memory = std::size_t{1} << 18;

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
// writer writes converted ones out in turn, each straight from the chunk's
// own record buffer, and frees them. A thread is woken only for the chunk
// it waits on: the writer for the next one to write, this thread for the
// next one to fill.
class pipeline {
 public:
  explicit pipeline(std::size_t chunks) : ring_(chunks) {}

  // The chunk to fill next, once the writer is done with it.
  chunk& next_free() {
    chunk& c = ring_[filled_ % ring_.size()];
    std::unique_lock lock(mutex_);
    reader_waits_ = true;
    freed_.wait(lock, [&] { return c.at == stage::free; });
    reader_waits_ = false;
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
      bool next_to_write;
      {
        std::lock_guard lock(mutex_);
        c->at = stage::converted;
        next_to_write = c == &ring_[written_ % ring_.size()];
      }
      if (next_to_write) converted_.notify_one();
    }
  }

  void write_chunks(drawing_file& gg) {
    for (;;) {
      chunk& c = ring_[written_ % ring_.size()];  // written_ changes on this thread only
      {
        std::unique_lock lock(mutex_);
        converted_.wait(lock, [&] { return c.at == stage::converted || (finished_ && written_ == filled_); });
        if (c.at != stage::converted) return;
      }
      gg.put(c.records.text());  // a text this long is written without a copy
      bool wake_reader;
      {
        std::lock_guard lock(mutex_);
        c.at = stage::free;
        ++written_;
        wake_reader = reader_waits_;
      }
      if (wake_reader) freed_.notify_one();
    }
  }

 private:
  std::vector<chunk> ring_;
  std::mutex mutex_;
  std::condition_variable work_;       // a chunk was queued, or the input ended
  std::condition_variable converted_;  // for the writer
  std::condition_variable freed_;      // for this thread
  std::deque<chunk*> waiting_;
  std::size_t filled_ = 0;   // chunks queued so far; changed by this thread only
  std::size_t written_ = 0;  // chunks written so far; changed by the writer only
  bool reader_waits_ = false;
  bool finished_ = false;
};

// Chunks enough for every worker and one being read and one being written,
// and more as far as the memory allows.
std::size_t ring_size(const parallel_settings& settings) {
  const std::size_t fits = ring_memory / (settings.chunk_size + nc_text_slack + records_memory);
  return std::max(settings.workers + 2, fits);
}

}  // namespace

parallel_settings default_parallel_settings() {
  // On one core the threads would only take turns: the per-line loop does
  // the same work without handing chunks over. On more, a worker for every
  // core: the reading and the writing thread spend their time in the
  // system's copies, which leave room beside the workers.
  const std::size_t cores = os::usable_cores();
  return {cores > 1 ? std::min(cores, most_workers) : 0, default_chunk_size};
}

conversion_outcome convert_in_parallel(os::handle nc_file, drawing_file& gg, parallel_settings settings) {
  if (settings.workers == 0) {
    nc_reader ff(nc_file);
    return convert(ff, gg);
  }
  pipeline chunks(ring_size(settings));
  std::vector<std::thread> threads;
  try {
    threads.emplace_back(&pipeline::write_chunks, &chunks, std::ref(gg));
    for (std::size_t k = 0; k < settings.workers; ++k) threads.emplace_back(&pipeline::convert_chunks, &chunks);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the run goes on with those there are.
  }
  if (threads.size() < 2) {
    // No worker, or no writer: nothing is written yet, and this thread
    // converts the whole file by the per-line loop after all.
    chunks.finish();
    for (std::thread& t : threads) t.join();
    nc_reader ff(nc_file);
    return convert(ff, gg);
  }

  write_view_record(gg);  // before any chunk is queued, so before the writer writes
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
