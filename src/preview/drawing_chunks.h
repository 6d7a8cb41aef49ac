// One reading of a whole drawing, in chunks of whole records: threads take
// the next chunk from the file one at a time, read its records on their
// own, and hand what each chunk gave to the reading in file order. The
// record form is fixed, so a chunk needs nothing from the ones before it;
// the line numbers of a fault are counted when the chunks are joined. On
// one core the loop runs alone on the calling thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "nc/dos_text_source.h"
#include "os/file.h"
#include "preview/record_reading.h"
#include "preview/wireframe.h"

// Where the drawing's bytes come from, a block at a time: an open file, or
// a copy kept of a pipe. They are read as DOS text by the converter's own
// reader of blocks of whole lines (nc/dos_text_source.h).
class byte_source : public byte_reader {
 public:
  // The system's error number of the failed read.
  virtual int error() const = 0;
};

// A drawing already in memory, as a source.
class text_source : public byte_source {
 public:
  explicit text_source(std::string_view t) : rest_(t) {}
  os::read_result read(char* into, std::size_t n) override {
    n = std::min(n, rest_.size());
    std::memcpy(into, rest_.data(), n);
    rest_.remove_prefix(n);
    return {n, false};
  }
  int error() const override { return 0; }

 private:
  std::string_view rest_;
};

// What one chunk's records go into, on the thread that reads the chunk.
class chunk_sink {
 public:
  virtual ~chunk_sink() = default;
  virtual void take(const line_segment& s) = 0;
  // After the chunk's last record, still on its own thread.
  virtual void end_of_chunk() {}
};

// A chunk is cut only once the chunk this many before it has been joined,
// so that what a chunk is read with may depend on the joins before it in
// the same way on any number of threads.
inline constexpr std::uint64_t chunks_ahead = 32;

// A reading: a sink for each chunk, and the join of the chunks in order.
class chunk_reading {
 public:
  virtual ~chunk_reading() = default;
  // For the chunk `index` (0 for the first), once chunk index - chunks_ahead
  // has been joined.
  virtual std::unique_ptr<chunk_sink> new_chunk(std::uint64_t index) = 0;
  // In file order, one chunk at a time, for every chunk up to the first fault.
  virtual void join(chunk_sink& chunk) = 0;
};

// More threads would only wait for the reading of the file and the join.
inline constexpr std::size_t most_reading_threads = 16;

// The records of one chunk as they were read, in little room: a byte that
// tells the colour code and whether the record starts where the one
// before it ended, the start when it does not, and the end, as the floats
// they were read as.
class kept_records {
 public:
  void add(const line_segment& s);
  std::size_t bytes() const { return bytes_.size(); }
  // Room set aside for the records of a chunk of this many bytes of text;
  // the room left over given back.
  void reserve(std::size_t text_bytes);
  void shrink();
  // Every record, in order, handed to the sink.
  void hand_to(chunk_sink& sink) const;

 private:
  std::vector<unsigned char> bytes_;
  bool any_ = false;
  float x_ = 0, y_ = 0, z_ = 0;  // the end of the last record added
};

// The first chunks of a drawing as its first reading read them, in memory
// of a bounded size, so that a later reading of the same drawing hands
// them on without reading their text again. A drawing that fits is not
// read again at all; of one that does not, the chunks that fit are cut
// from the file again (which keeps every later chunk where it was) but
// not read.
class record_store {
 public:
  // Room for about 1.3 million records that each start where the one
  // before ended: a drawing of some 75 MB. With the records of the chunks
  // being read on 16 threads, which wait to be joined, the program stays
  // well within 64 MiB.
  static constexpr std::size_t default_bytes = std::size_t{16} << 20;
  explicit record_store(std::size_t most_bytes = default_bytes) : most_bytes_(most_bytes) {}

  // Chunks kept, from the drawing's first; every chunk of the drawing.
  std::uint64_t chunks() const { return chunks_.size(); }
  bool whole() const { return whole_; }
  std::size_t bytes() const { return bytes_; }

  // While a reading keeps chunks: whether there is still room.
  bool keeping() const { return keeping_.load(std::memory_order_relaxed); }
  // The next chunk in file order, kept while it fits; a chunk that does
  // not fit ends the keeping.
  void keep(kept_records&& records, std::size_t text_bytes, std::uint64_t lines, bool first_lines);
  void stop() { keeping_.store(false, std::memory_order_relaxed); }
  // The reading that kept every chunk it read came to the drawing's end.
  void kept_all() { whole_ = keeping(); }

  struct chunk {
    kept_records records;
    std::size_t text_bytes;  // the bytes of whole lines it was read from
    std::uint64_t lines;
    bool first_lines;
  };
  const chunk& at(std::uint64_t index) const { return chunks_[static_cast<std::size_t>(index)]; }

 private:
  std::size_t most_bytes_, bytes_ = 0;
  std::atomic<bool> keeping_{true};
  bool whole_ = false;
  std::vector<chunk> chunks_;
};

struct reading_setup {
  std::size_t threads = 1;
  // Bytes read for one chunk: whole records, the rest kept for the next.
  std::size_t chunk_bytes = std::size_t{1} << 20;
  // Where the chunks read are kept, for the first reading of a drawing;
  // what an earlier reading kept, for a later one. The chunks must be of
  // the same size in every reading of the drawing.
  record_store* keep = nullptr;
  const record_store* kept = nullptr;
};

enum class reading_outcome { read, malformed, read_failed };

struct drawing_read {
  reading_outcome outcome = reading_outcome::read;
  record_check check;         // for malformed
  int error = 0;              // the system's error number, for read_failed
  std::uint64_t records = 0;  // LINE records read
};

// Reads from where the source stands to its end, or to the first Ctrl-Z.
drawing_read read_drawing(byte_source& source, chunk_reading& reading, const reading_setup& setup);

// Every record of a drawing held in memory, on one thread, into one sink:
// for small drawings and for the tests.
record_check read_drawing_text(std::string_view bytes, record_sink& sink);
