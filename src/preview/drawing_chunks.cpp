// The chunks of a reading: cut from the file under one lock, read on the
// threads, joined in order under another.
#include "preview/drawing_chunks.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// A line may hold its CR beside the longest record.
constexpr std::size_t longest_line = longest_record + 1;

// One chunk as it was cut: whole lines, and what the file holds after them
// when it ends there.
struct chunk_bytes {
  std::uint64_t index = 0;
  std::size_t whole = 0;                     // bytes of whole lines, each ended by its LF
  bool first_lines = false;                  // its first line is the file's first
  record_fault tail = record_fault::none;    // line_too_long or no_line_end after them
  bool failed = false;                       // the read failed here
  int error = 0;
};

// What a chunk gave, waiting for its turn to be joined.
struct chunk_result {
  std::unique_ptr<chunk_sink> sink;
  std::uint64_t lines = 0;  // complete lines
  bool first_lines = false;
  record_check check;       // its line counted from the chunk's first
  bool failed = false;
  int error = 0;
  std::size_t text_bytes = 0;  // of whole lines
  bool keeping = false;        // its records are kept, in `kept`
  kept_records kept;
};

class reading_run {
 public:
  reading_run(byte_source& source, chunk_reading& reading, const reading_setup& setup)
      : source_(source), blocks_(source), reading_(reading), setup_(setup) {}

  void work();
  drawing_read outcome();

 private:
  bool reserve_turn();
  bool cut(std::vector<char>& buffer, chunk_bytes& c);
  bool take_kept(chunk_bytes& c);
  void read_records(const std::vector<char>& buffer, const chunk_bytes& c, chunk_result& r) const;
  void hand_in(std::uint64_t index, chunk_result r);

  byte_source& source_;
  dos_text_source blocks_;  // the DOS text rules: the first Ctrl-Z ends it, blocks of whole lines
  chunk_reading& reading_;
  const reading_setup setup_;

  // The cutting, one thread at a time.
  std::mutex cut_lock_;
  bool ended_ = false;
  bool any_byte_ = false;
  bool line_cut_ = false;  // a whole line has been cut
  std::uint64_t next_cut_ = 0;

  // The joining, in order. A thread takes a turn before it cuts, so that
  // no more chunks wait to be joined than two per thread.
  std::mutex join_lock_;
  std::condition_variable room_;
  std::uint64_t turns_taken_ = 0, next_join_ = 0;
  std::map<std::uint64_t, chunk_result> waiting_;
  bool stopped_ = false;
  std::uint64_t lines_before_ = 0;
  drawing_read read_;
};

bool reading_run::reserve_turn() {
  std::unique_lock<std::mutex> lock(join_lock_);
  const std::uint64_t ahead = std::min<std::uint64_t>(2 * std::max<std::size_t>(setup_.threads, 1), chunks_ahead);
  room_.wait(lock, [&] { return stopped_ || turns_taken_ < next_join_ + ahead; });
  if (stopped_) return false;
  ++turns_taken_;
  return true;
}

// The next chunk: as many bytes as a chunk takes, the line that the last
// one began first, cut after its last line feed.
bool reading_run::cut(std::vector<char>& buffer, chunk_bytes& c) {
  std::lock_guard<std::mutex> lock(cut_lock_);
  if (ended_) return false;
  c = {};
  c.index = next_cut_++;
  const dos_text_block b = blocks_.fill_lines(buffer.data(), buffer.size());
  if (blocks_.failed()) {
    c.failed = true;
    c.error = source_.error();
    ended_ = true;
    return true;
  }
  c.first_lines = !line_cut_;
  switch (b.kind) {
    case block_kind::lines:
      c.whole = b.size;
      any_byte_ = line_cut_ = true;
      break;
    case block_kind::longer_than_block:
    case block_kind::part_of_line:
      // A line that no record can be: nothing after it is of interest.
      any_byte_ = true;
      ended_ = true;
      c.tail = record_fault::line_too_long;
      break;
    case block_kind::ended: {
      ended_ = true;
      const std::size_t rest = blocks_.dropped();
      if (rest > 0) {
        any_byte_ = true;
        c.tail = rest > longest_line ? record_fault::line_too_long : record_fault::no_line_end;
      }
      break;
    }
  }
  return true;
}

// The next of the chunks kept whole by an earlier reading, in place of
// one cut from the file.
bool reading_run::take_kept(chunk_bytes& c) {
  std::lock_guard<std::mutex> lock(cut_lock_);
  if (ended_ || next_cut_ == setup_.kept->chunks()) {
    ended_ = true;
    return false;
  }
  c = {};
  c.index = next_cut_++;
  c.first_lines = setup_.kept->at(c.index).first_lines;
  c.whole = setup_.kept->at(c.index).text_bytes;
  any_byte_ = line_cut_ = true;
  return true;
}

// Every line of the chunk: the writer's form on the fast path, any other
// text checked field by field.
void reading_run::read_records(const std::vector<char>& buffer, const chunk_bytes& c, chunk_result& r) const {
  const char* p = buffer.data();
  const char* const end = p + c.whole;
  chunk_sink& sink = *r.sink;
  std::uint64_t lines = 0;
  line_segment s{};
  while (p < end) {
    ++lines;
    const bool first_of_file = c.first_lines && lines == 1;
    if (!first_of_file) {
      if (const char* next = read_line_record(p, end, s)) {
        sink.take(s);
        if (r.keeping) r.kept.add(s);
        p = next;
        continue;
      }
    }
    const char* const lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const auto length = static_cast<std::size_t>(lf - p);
    if (length > longest_line) {
      r.check = {record_fault::line_too_long, lines, 0};
      break;
    }
    std::string_view text(p, length);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    s = {};
    const record_check check = check_record(text, first_of_file ? 1 : 2, s);
    if (check.fault != record_fault::none) {
      r.check = {check.fault, lines, check.field};
      break;
    }
    if (!first_of_file) {
      sink.take(s);
      if (r.keeping) r.kept.add(s);
    }
    p = lf + 1;
  }
  r.lines = lines;
  if (r.check.fault == record_fault::none && c.tail != record_fault::none) r.check = {c.tail, lines + 1, 0};
  if (r.check.fault == record_fault::none) sink.end_of_chunk();
}

// Joins the chunks that are now due, in order; the first fault or failed
// read ends the reading.
void reading_run::hand_in(std::uint64_t index, chunk_result r) {
  std::lock_guard<std::mutex> lock(join_lock_);
  waiting_.emplace(index, std::move(r));
  for (auto due = waiting_.find(next_join_); due != waiting_.end(); due = waiting_.find(next_join_)) {
    chunk_result& c = due->second;
    if (!stopped_) {
      if (c.failed) {
        read_.outcome = reading_outcome::read_failed;
        read_.error = c.error;
        stopped_ = true;
      } else if (c.check.fault != record_fault::none) {
        read_.outcome = reading_outcome::malformed;
        read_.check = c.check;
        read_.check.line += lines_before_;
        stopped_ = true;
      } else {
        reading_.join(*c.sink);
        read_.records += c.lines - (c.first_lines && c.lines > 0 ? 1 : 0);
        lines_before_ += c.lines;
        if (setup_.keep != nullptr) {
          if (c.keeping) {
            setup_.keep->keep(std::move(c.kept), c.text_bytes, c.lines, c.first_lines);
          } else {
            // Once one chunk is not kept, no later one can be.
            setup_.keep->stop();
          }
        }
      }
    }
    waiting_.erase(due);
    ++next_join_;
  }
  room_.notify_all();
}

void reading_run::work() {
  // Room for the longest line at least.
  std::vector<char> buffer(std::max(setup_.chunk_bytes, longest_line + 1));
  const record_store* const kept = setup_.kept;
  const bool all_kept = kept != nullptr && kept->whole();
  for (;;) {
    if (!reserve_turn()) return;
    chunk_bytes c;
    if (!(all_kept ? take_kept(c) : cut(buffer, c))) {
      // No chunk for the turn taken: give it back.
      std::lock_guard<std::mutex> lock(join_lock_);
      --turns_taken_;
      room_.notify_all();
      return;
    }
    chunk_result r;
    r.first_lines = c.first_lines;
    r.failed = c.failed;
    r.error = c.error;
    r.text_bytes = c.whole;
    if (!c.failed) {
      r.sink = reading_.new_chunk(c.index);
      // A chunk kept by the first reading is handed on as it was read,
      // when the file still holds as many bytes of whole lines there.
      const record_store::chunk* earlier = kept != nullptr && c.index < kept->chunks() ? &kept->at(c.index) : nullptr;
      if (earlier != nullptr && earlier->text_bytes == c.whole && c.tail == record_fault::none &&
          earlier->first_lines == c.first_lines) {
        earlier->records.hand_to(*r.sink);
        r.lines = earlier->lines;
        r.sink->end_of_chunk();
      } else {
        r.keeping = setup_.keep != nullptr && setup_.keep->keeping();
        if (r.keeping) r.kept.reserve(c.whole);
        read_records(buffer, c, r);
      }
    }
    hand_in(c.index, std::move(r));
  }
}

drawing_read reading_run::outcome() {
  if (read_.outcome == reading_outcome::read && !any_byte_) {
    read_.outcome = reading_outcome::malformed;
    read_.check = {record_fault::empty_drawing, 1, 0};
  }
  return read_;
}

// The records of a chunk handed to a sink of the old kind.
class forwarding_sink : public chunk_sink {
 public:
  explicit forwarding_sink(record_sink& to) : to_(to) {}
  void take(const line_segment& s) override { to_.take(s); }

 private:
  record_sink& to_;
};

class forwarding_reading : public chunk_reading {
 public:
  explicit forwarding_reading(record_sink& to) : to_(to) {}
  std::unique_ptr<chunk_sink> new_chunk(std::uint64_t) override { return std::make_unique<forwarding_sink>(to_); }
  void join(chunk_sink&) override {}

 private:
  record_sink& to_;
};

}  // namespace

void kept_records::add(const line_segment& s) {
  // Goes on from the last end to the bit: a -0 after a 0 is kept as read.
  const bool goes_on = any_ && s.x1 == x_ && s.y1 == y_ && s.z1 == z_ &&
                       std::signbit(s.x1) == std::signbit(x_) && std::signbit(s.y1) == std::signbit(y_) &&
                       std::signbit(s.z1) == std::signbit(z_);
  const std::size_t at = bytes_.size();
  const std::size_t floats = goes_on ? 3 : 6;
  bytes_.resize(at + 1 + floats * sizeof(float));
  bytes_[at] = static_cast<unsigned char>((s.colour == colour_code::odd_line ? 1 : 0) | (goes_on ? 2 : 0));
  const float all[6] = {s.x1, s.y1, s.z1, s.x2, s.y2, s.z2};
  std::memcpy(&bytes_[at + 1], all + (goes_on ? 3 : 0), floats * sizeof(float));
  any_ = true;
  x_ = s.x2, y_ = s.y2, z_ = s.z2;
}

// Room for the records of the writer's form in so many bytes of text, each
// going on from the one before: one in 13 bytes of the 60 or so a record
// takes there.
void kept_records::reserve(std::size_t text_bytes) { bytes_.reserve(text_bytes / 4); }

void kept_records::shrink() { bytes_.shrink_to_fit(); }

void kept_records::hand_to(chunk_sink& sink) const {
  const unsigned char* p = bytes_.data();
  const unsigned char* const end = p + bytes_.size();
  line_segment s{};
  while (p < end) {
    const unsigned char tag = *p++;
    s.colour = (tag & 1) ? colour_code::odd_line : colour_code::even_line;
    if (tag & 2) {
      s.x1 = s.x2, s.y1 = s.y2, s.z1 = s.z2;
      std::memcpy(&s.x2, p, 3 * sizeof(float));
      p += 3 * sizeof(float);
    } else {
      float all[6];
      std::memcpy(all, p, sizeof all);
      p += sizeof all;
      s.x1 = all[0], s.y1 = all[1], s.z1 = all[2], s.x2 = all[3], s.y2 = all[4], s.z2 = all[5];
    }
    sink.take(s);
  }
}

void record_store::keep(kept_records&& records, std::size_t text_bytes, std::uint64_t lines, bool first_lines) {
  if (!keeping()) return;
  if (bytes_ + records.bytes() > most_bytes_) {
    stop();
    return;
  }
  records.shrink();
  bytes_ += records.bytes();
  chunks_.push_back({std::move(records), text_bytes, lines, first_lines});
}

drawing_read read_drawing(byte_source& source, chunk_reading& reading, const reading_setup& setup) {
  reading_run run(source, reading, setup);
  std::vector<std::thread> helpers;
  try {
    for (std::size_t k = 1; k < setup.threads; ++k) helpers.emplace_back([&run] { run.work(); });
  } catch (const std::system_error&) {
    // Fewer threads than asked for: the reading goes on with those there
    // are, this one at least. The chunks, and so the picture, are the same.
  }
  run.work();
  for (std::thread& t : helpers) t.join();
  const drawing_read r = run.outcome();
  if (setup.keep != nullptr && r.outcome == reading_outcome::read) setup.keep->kept_all();
  return r;
}

record_check read_drawing_text(std::string_view bytes, record_sink& sink) {
  text_source source(bytes);
  forwarding_reading reading(sink);
  const drawing_read r = read_drawing(source, reading, {1, std::max<std::size_t>(bytes.size(), longest_line + 1)});
  return r.check;
}
