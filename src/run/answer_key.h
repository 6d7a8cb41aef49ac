// The answer to the overwrite question: one key, taken the moment it is
// pressed, with no Enter and no line editing.
#pragma once

#include <string>

#include "run/console.h"

struct answer_key {
  int overw = -1;    // the key's character code; 0 for a key without one; -1 for none
  std::string echo;  // what the console shows of the key
};

// On a terminal: type-ahead is discarded and one key is read raw, Ctrl-C
// being an ordinary key; the terminal's settings come back on every path.
// Otherwise: the byte after the line on which the drawing file name ended.
answer_key read_answer_key(console& con);

// Only "y" and "Y" confirm the overwrite.
inline bool confirms_overwrite(const answer_key& key) { return key.overw == 'y' || key.overw == 'Y'; }
