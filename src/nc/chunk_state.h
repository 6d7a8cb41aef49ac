// The state a chunk of whole NC lines hands on, worked out from its line
// feeds and its last axis words without converting it line by line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "conversion_state.h"
#include "nc/byte_search.h"  // count_line_feeds

// The state after the last line of `text` (whole lines, raw, as a block of
// dos_text_source hands them on), from the state before its first: the point
// from the last lines that set each axis, the counters from the number of
// lines. The same as converting the lines one by one, records aside.
conversion_state state_after_chunk(std::string_view text, const conversion_state& before);
// The same, with the room for the lines it probes given: it keeps the
// capacity it grows to, at most the longest line of the chunks.
conversion_state state_after_chunk(std::string_view text, const conversion_state& before, std::string& probe_line);
