// The conversion spread over several cores: chunks of whole lines, each
// converted from the state the chunks before it leave, and written at its
// place in the drawing once the chunks before it are converted (in order
// into a pipe, or with few threads), its records a room at a time.
#include "run/parallel_convert.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cdl/records.h"
#include "conversion_state.h"
#include "nc/chunk_state.h"
#include "nc/nc_reader.h"
#include "nc/dos_text_source.h"
#include "os/process.h"
#include "os/threads.h"

namespace {

constexpr std::size_t most_threads = 8;

// From this many threads on, chunks are written at their places into a
// file: the writes then copy records still in the cache of the core that
// made them, which pays once the writes are what the threads wait for.
// With fewer, a thread waiting for another's write to end is a core that
// does not convert, and the chunks go in order (measured: 2 and 4 threads
// faster in order, 6 and 8 at their places).
constexpr std::size_t threads_writing_at_places = 6;
constexpr std::size_t default_chunk_size = std::size_t{1} << 17;

// Files shorter than this go through the per-line loop: below it, starting
// the threads and taking the chunks' memory costs more than they save.
// Measured on 15 cores in alternating pairs, the per-line loop took 0.96
// of the threads' time at 512 KB, 1.02 at 1 MB, 1.18 at 2 MB and 1.37 at
// 4 MB, and 0.92 at 256 KB and 100 KB. The tests of the threads' faults
// run on a program of 540 KB.
constexpr std::uint64_t least_parallel_file = std::uint64_t{1} << 19;

// What the chunks in flight may hold in all, NC text and records: a chunk
// of 128 KiB takes its text and a record buffer of 352 KiB, which holds the
// records of a dense program's chunk without growing. Within that, the
// ring is deep enough that a thread held up on one chunk leaves the others
// reading, converting and writing the chunks behind it. Chunks of 128 KiB
// convert a dense program faster than chunks of 64 KiB, with half as many
// turns at reading and writing; larger ones would be faster still, but
// not within this memory.
constexpr std::size_t ring_memory = std::size_t{4} << 20;

// A chunk's records have room for 2.75 bytes a byte of NC (a dense
// program's drawing is 2.54 times its size), and at least the room a
// drawing in memory starts with. A chunk whose records need more hands
// them on, a room at a time, as soon as its place in the drawing is known,
// and waits for it until then: the memory stays the same whatever the
// drawing's size per byte of NC.
constexpr std::size_t default_record_room(std::size_t chunk_size) {
  return std::max(chunk_size / 4 * 11, drawing_buffer_size);
}
// The least room a chunk's records get: a record always fits.
constexpr std::size_t least_record_room = 1024;

std::size_t record_room(const parallel_settings& settings) {
  return settings.record_room != 0 ? std::max(settings.record_room, least_record_room)
                                   : default_record_room(settings.chunk_size);
}

// The memory of one chunk of NC lines on its way through: read, converted,
// written. Only the bytes used are ever touched, so a short file costs no
// more than the chunks it fills.
class pipeline;
struct chunk {
  std::unique_ptr<char[]> text;  // whole NC lines, raw, then nc_text_slack bytes of room
  std::size_t size = 0;
  drawing_file records;    // its LINE records, in memory, that it has not handed on
  pipeline* owner = nullptr;
  std::uint64_t number = 0;  // its number in the file, while it is converted
};

// A place in the ring: the chunk of that number while it is on its way.
struct slot {
  chunk* c = nullptr;      // null while the place is free; guarded by the output mutex, as the rest
  bool converted = false;  // and not yet written
  bool placed = false;     // its records held at the end are to go to byte `at`
  std::uint64_t at = 0;
  std::uint64_t handed_on = 0;  // bytes of its records written before it was converted
};

// The ring of chunks, which every thread works through the same way: it
// reads the next chunk and works out the state the chunk hands on (one
// thread at a time, in the order of the file), converts the chunk from the
// state before it (several threads at once), and writes it. A chunk's
// text and records are mostly read, converted and written on one core,
// and a chunk written out is the next one filled, while its memory is
// still in a cache near the core that wrote it.
//
// With many threads, a drawing that takes writes at any place (a regular
// file) is written that way: once every chunk before it is converted, a
// chunk's place is the end of theirs, and the thread that converted it
// writes it there, at the same time as others write theirs. The write
// copies records that are still in the cache of the core that made them,
// and no thread waits for the writes before its own. With few threads,
// into a pipe or a terminal, on tmpfs, and on a file system that may not
// keep a write past the file's end (FUSE), the chunks are written in
// order instead: the thread that converts the next one due writes it, and
// goes on with the chunks converted behind it, so that no thread waits
// for a write.
//
// A chunk whose records outgrow their room writes what it holds as soon
// as every chunk before it is converted (at its place) or written (in
// order), and goes on converting from empty: it is then the first chunk
// not converted, whose place stays the same until it is.
//
// A thread waits only while another reads, when the ring is full, or for
// the chunks before its own to be converted (or written, in order).
class pipeline {
 public:
  pipeline(dos_text_source& source, drawing_file& gg, std::size_t chunk_size, std::size_t record_room, std::size_t slots,
           bool at_places)
      : source_(source),
        gg_(gg),
        chunk_size_(chunk_size),
        chunks_(slots),
        ring_(slots),
        places_(at_places ? gg.next_place() : std::nullopt) {
    // All the memory of the chunks is taken here, before any thread starts,
    // so that memory refused ends the run before there are threads to wait
    // for; none of it is touched until it is used.
    for (chunk& c : chunks_) {
      c.text.reset(new char[chunk_size + nc_text_slack]);
      c.records.start_with(record_room);
      c.owner = this;
      c.records.hand_on_when_full(&pipeline::hand_on, &c);
      spare_.push_back(&c);
    }
    std::reverse(spare_.begin(), spare_.end());  // the first chunk is taken first, and again on a short file
    probe_line_.reserve(chunk_size);  // a line of a chunk is no longer: it never grows
    if (places_) next_place_ = *places_;
  }

  // Until no whole line is left for a chunk.
  void run() {
    for (;;) {
      std::uint64_t k;
      conversion_state entry;
      chunk* got = read_next(k, entry);
      if (got == nullptr) return;
      chunk& c = *got;
      nc_reader ff(c.text.get(), c.size);
      convert_lines(ff, entry, c.records);  // text in memory: no read can fail
      if (places_) {
        write_at_place(k);
      } else {
        write_due(k);
      }
    }
  }

  static void run_part(void* p) { static_cast<pipeline*>(p)->run(); }

  // After the last thread has finished: the drawing goes on behind the
  // chunks written at their places.
  void hand_back() {
    if (places_) gg_.placed_up_to(next_place_, write_failed_);
  }

 private:
  // Reads chunk number k, once the chunk before it in its slot is written,
  // and gives the state before it. Null when no whole line is left.
  chunk* read_next(std::uint64_t& k, conversion_state& entry) {
    std::lock_guard reading(reading_);
    if (input_ended_) return nullptr;
    k = read_;
    chunk* taken;
    {
      std::unique_lock lock(output_);
      reader_waits_ = true;
      freed_.wait(lock, [&] { return slot_of(k).c == nullptr; });
      reader_waits_ = false;
      if (write_failed_) {
        input_ended_ = true;  // nothing more reaches the drawing: no chunk is read for it
        return nullptr;
      }
      taken = spare_.back();  // a free slot leaves a chunk spare
      spare_.pop_back();
    }
    chunk& c = *taken;
    c.records.clear();
    c.number = k;
    dos_text_block got = source_.fill_lines(c.text.get(), chunk_size_);
    if (got.kind == block_kind::longer_than_block) {
      // A line longer than a chunk is converted here, in parts, into the
      // records of a chunk without text; the chunks go on behind it.
      convert_long_line(source_, s_, c.records);
      got = {block_kind::lines, 0};
    }
    if (got.kind != block_kind::lines) {
      input_ended_ = true;
      std::lock_guard lock(output_);
      spare_.push_back(taken);
      return nullptr;
    }
    c.size = got.size;
    // The search for a line's end reads past the text: those bytes are
    // given a value, whatever this chunk's memory held before.
    std::memset(c.text.get() + c.size, 0, nc_text_slack);
    entry = s_;
    s_ = state_after_chunk({c.text.get(), c.size}, s_, probe_line_);
    ++read_;
    std::lock_guard lock(output_);
    slot_of(k).c = taken;
    return taken;
  }

  // Chunk k is converted: its place is known once every chunk before it
  // is converted, and it is written there. A chunk converted gives the
  // places of the converted chunks behind it that waited for it, and the
  // first one not converted may hand its records on.
  void write_at_place(std::uint64_t k) {
    std::unique_lock lock(output_);
    slot& mine = slot_of(k);
    mine.converted = true;
    bool gave = false;
    for (slot* s = &slot_of(placed_); s->converted && !s->placed; s = &slot_of(placed_)) {
      s->placed = true;
      s->at = next_place_ + s->handed_on;
      next_place_ = s->at + s->c->records.text().size();
      ++placed_;
      gave = true;
    }
    if (gave) {
      gg_.set_aside_up_to(next_place_);
      placed_now_.notify_all();
    }
    placed_now_.wait(lock, [&] { return mine.placed; });
    if (!write_failed_) {  // after a refused write no other starts: the drawing is lost
      chunk* c = mine.c;
      const std::uint64_t at = mine.at;
      lock.unlock();
      const bool written = gg_.put_at(c->records.text(), at);
      lock.lock();
      write_failed_ = write_failed_ || !written;
    }
    free_slot(mine);
  }

  // Chunk k is converted: written now if it is due and nobody is writing,
  // else by the thread that writes the one before it.
  void write_due(std::uint64_t k) {
    std::unique_lock lock(output_);
    slot_of(k).converted = true;
    if (writing_ || written_ != k) return;
    writing_ = true;
    for (slot* s = &slot_of(k); s->converted; s = &slot_of(written_)) {
      lock.unlock();
      gg_.put(s->c->records.text());  // a text this long is written without a copy
      const bool failed = gg_.failed();
      lock.lock();
      write_failed_ = write_failed_ || failed;
      free_slot(*s);
      ++written_;
    }
    writing_ = false;
    if (hand_on_waits_ != 0) due_now_.notify_all();
  }

  // The records of chunk c, which outgrew their room while it is
  // converted: written once every chunk before it is converted or
  // written. False when the drawing refused a write, now or before.
  static bool hand_on(void* context, std::string_view text) {
    chunk& c = *static_cast<chunk*>(context);
    return c.owner->hand_on(c.number, text);
  }

  bool hand_on(std::uint64_t k, std::string_view text) {
    std::unique_lock lock(output_);
    slot& mine = slot_of(k);
    ++hand_on_waits_;
    if (places_) {
      placed_now_.wait(lock, [&] { return placed_ == k; });
    } else {
      due_now_.wait(lock, [&] { return written_ == k && !writing_; });
    }
    --hand_on_waits_;
    if (write_failed_) return false;
    bool written;
    if (places_) {
      // The first chunk not converted: its place is where the ones before end.
      const std::uint64_t at = next_place_ + mine.handed_on;
      gg_.set_aside_up_to(at + text.size());
      lock.unlock();
      written = gg_.put_at(text, at);
      lock.lock();
    } else {
      // No other chunk is written before this one is converted.
      writing_ = true;
      lock.unlock();
      gg_.put(text);
      written = !gg_.failed();
      lock.lock();
      writing_ = false;
    }
    mine.handed_on += text.size();
    write_failed_ = write_failed_ || !written;
    return written;
  }

  // A chunk written: its slot is free, and the chunk spare.
  void free_slot(slot& s) {
    spare_.push_back(s.c);
    s = slot{};
    if (reader_waits_) freed_.notify_one();
  }

  // The place of chunk k in the ring; the remainder is below the ring's size.
  slot& slot_of(std::uint64_t k) { return ring_[static_cast<std::size_t>(k % ring_.size())]; }

  dos_text_source& source_;
  drawing_file& gg_;
  const std::size_t chunk_size_;
  std::vector<chunk> chunks_;
  std::vector<slot> ring_;
  const std::optional<std::uint64_t> places_;  // where the chunks start, when written at their places

  std::mutex reading_;  // held by the thread that reads: the source, s_ and what follows are its own
  conversion_state s_;  // the state after the chunks read so far
  std::string probe_line_;  // room for the lines state_after_chunk probes
  std::uint64_t read_ = 0;  // chunks read; a count of chunks, which may pass 2^32 on a 32-bit system
  bool input_ended_ = false;

  std::mutex output_;  // guards what follows and every slot
  std::vector<chunk*> spare_;  // the chunks of the free slots, the last written last
  std::condition_variable freed_;  // for the reading thread, when the ring is full
  bool reader_waits_ = false;
  bool write_failed_ = false;  // the drawing refused a write
  // Written at places: the chunks placed so far, and the place behind them.
  std::condition_variable placed_now_;
  std::uint64_t placed_ = 0;
  std::uint64_t next_place_ = 0;
  // Written in order: the chunks written so far, and whether a thread is writing.
  std::uint64_t written_ = 0;
  bool writing_ = false;
  std::condition_variable due_now_;  // for a chunk handing its records on, in order
  std::size_t hand_on_waits_ = 0;    // threads waiting to hand records on
};

// A chunk for every thread and two more, and more as far as the memory
// allows, for converted chunks waiting on one before them, but no more
// than the file fills (and one for the chunk that finds its end). Any
// number works: a thread that waits for a chunk to be written holds
// nothing that the writing needs.
std::size_t ring_size(const parallel_settings& settings, std::uint64_t chunks_in_file) {
  if (settings.chunks != 0) return settings.chunks;
  const std::size_t fits = ring_memory / (settings.chunk_size + nc_text_slack + record_room(settings));
  const std::size_t wanted = std::max(settings.workers + 2, fits);
  if (chunks_in_file >= wanted) return wanted;
  return static_cast<std::size_t>(chunks_in_file) + 1;
}

}  // namespace

parallel_settings default_parallel_settings() {
  // On one core the threads would only take turns: the per-line loop does
  // the same work without chunks.
  const std::size_t cores = os::usable_cores();
  parallel_settings settings{cores > 1 ? std::min(cores, most_threads) : 0, default_chunk_size};
  settings.least_file = least_parallel_file;
  return settings;
}

conversion_outcome convert_in_parallel(os::handle nc_file, drawing_file& gg, parallel_settings settings) {
  // A file of known size gets no more threads than it has chunks, and a
  // short one, which the threads would only slow down, the per-line loop.
  std::uint64_t chunks_in_file = UINT64_MAX;
  if (const std::optional<std::uint64_t> size = os::size_of(nc_file)) {
    if (*size < settings.least_file) settings.workers = 0;
    chunks_in_file = *size / settings.chunk_size + 1;
    if (settings.workers > chunks_in_file) settings.workers = static_cast<std::size_t>(chunks_in_file);
  }
  if (settings.workers == 0) {
    nc_reader ff(nc_file);
    return convert(ff, gg);
  }
  write_view_record(gg);  // before any thread starts writing chunks
  dos_text_source source(nc_file);
  pipeline chunks(source, gg, settings.chunk_size, record_room(settings), ring_size(settings, chunks_in_file),
                  settings.workers >= threads_writing_at_places);
  // Fewer threads than asked for start when the system refuses some; the
  // run goes on with those there are, this one at least.
  os::thread_group threads(settings.workers - 1);
  for (std::size_t k = 1; k < settings.workers; ++k) {
    if (!threads.start(&pipeline::run_part, &chunks)) break;
  }
  chunks.run();
  threads.join();
  chunks.hand_back();
  if (source.failed()) return conversion_outcome::read_failed;
  return gg.failed() ? conversion_outcome::write_failed : conversion_outcome::completed;
}
