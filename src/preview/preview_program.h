// What cdl2svg and cdl2html share as programs: the arguments, the drawing
// opened once and read as often as its output needs (a pipe copied for the
// later readings), the first reading that checks every record, the refusal
// to write over a file that is not the program's own output, several
// drawings in one run, and the one place where outcomes become messages and
// statuses.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/file.h"
#include "preview/drawing_chunks.h"
#include "preview/record_reading.h"
#include "preview/sheet.h"
#include "preview/tool_path.h"

namespace preview_status {
inline constexpr int drawn = 0;
inline constexpr int failed = 1;       // a drawing or its output
inline constexpr int wrong_usage = 2;  // the arguments
}  // namespace preview_status

enum class preview_outcome {
  drawn,
  help_asked,
  wrong_arguments,
  drawing_not_opened,
  drawing_not_read,
  drawing_not_kept,  // a pipe could not be copied for the later readings
  drawing_malformed,
  output_is_drawing,  // the output's name leads to the drawing file
  output_not_own,     // an existing file that is no output of the program
  output_not_written,
};

// One drawing and where its output goes.
struct preview_run {
  std::string drawing, output;  // as given, or the output's name made beside the drawing
  bool output_named = true;     // the output's name was given
  colour_rule rule = colour_rule::by_height;
  record_check check;  // for drawing_malformed
  int error = 0;       // errno, for the failures of a file
  // The drawing's name in the caption and the messages.
  std::string drawing_text() const;
  // The drawing's file name alone, or "standard input".
  std::string drawing_name() const;
};

// The drawing as it is read again and again: a regular file is read from
// its start again; a pipe or a device, which can be read only once, is
// copied into a temporary file without a name as the first reading goes,
// and the later readings read the copy. A copy that could not be written
// in full (a full temporary folder) fails the next reading, never an
// output of part of the drawing.
class drawing_source : public byte_source {
 public:
  // `keep_records`: the first reading keeps the records it reads, as far
  // as they fit, and the later readings hand them on (drawing_chunks.h).
  // `once`: the drawing is read only once, so a pipe is not copied.
  explicit drawing_source(os::handle h, bool keep_records = false, bool once = false)
      : in_(h), keep_records_(keep_records), once_(once) {}
  // Before each reading: drawn, or why the drawing cannot be read again.
  preview_outcome start(preview_run& run);
  os::read_result read(char* into, std::size_t n) override;
  int error() const override { return error_; }
  bool first_reading() const { return readings_ == 1; }
  bool keeps_records() const { return keep_records_; }
  record_store& kept() { return kept_; }

 private:
  os::handle in_;
  bool keep_records_;
  bool once_;
  int readings_ = 0;
  record_store kept_;
  bool copying_ = false;
  os::file copy_;  // of a drawing that can be read only once
  bool copy_failed_ = false;
  int copy_error_ = 0;
  int error_ = 0;
};

// The checking reading: every record checked, the extents and lengths of
// the chunks joined.
class checking_reading : public chunk_reading {
 public:
  struct chunk : chunk_sink {
    void take(const line_segment& s) override { extents.take(s); }
    drawing_extents extents;
  };
  std::unique_ptr<chunk_sink> new_chunk(std::uint64_t) override { return std::make_unique<chunk>(); }
  void join(chunk_sink& c) override { extents.join(static_cast<chunk&>(c).extents); }
  drawing_extents extents;
};

// One reading of the drawing from its start, on every core.
preview_outcome read_into(drawing_source& source, chunk_reading& reading, preview_run& run);

// One program: its name, its output and how it is made.
struct preview_program {
  std::string_view name;       // "cdl2svg"
  std::string_view extension;  // of its output, ".svg"
  std::string_view output_word;  // "picture", in "The picture NAME was written."
  std::string_view usage;      // the usage line, with its line end
  std::string_view what_it_does;
  bool colour_codes_option;
  // The first bytes of an existing file under the output's name (up to
  // own_output_look bytes): whether the program could have written it.
  bool (*is_own_output)(std::string_view first_bytes);
  std::string_view not_own_text;  // "no SVG picture"
  // After the checking reading: the output made and put under its name.
  preview_outcome (*make)(drawing_source& source, preview_run& run, const drawing_extents& extents);
  // The later readings take the records the first one kept, in up to
  // record_store::default_bytes more memory.
  bool keeps_records = false;
  // The output is made in one reading that checks every record as it
  // goes, with no checking reading before it (`make` gets no extents).
  bool one_reading = false;
};
inline constexpr std::size_t own_output_look = 4096;

int run_preview(const preview_program& program, const std::vector<std::string_view>& args, bool own_console);
