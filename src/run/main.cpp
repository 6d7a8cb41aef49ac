// nc2cdl: converts an NC part program into a CDL wireframe drawing of its
// tool path. It takes no arguments; the dialogue asks for both file names.
#include <string>

#include "os/own_console.h"
#include "os/process.h"
#include "os/terminal.h"
#include "run/console.h"
#include "run/dialogue.h"

namespace {

// What a console of the program's own shows last: whether the drawing was
// written, by its name, since the message or the silence before it is gone
// with the window.
std::string closing_word(const run_ending& ending) {
  std::string text = "\n";
  if (ending.drawing.empty()) {
    text += "No drawing was written.\n";
  } else {
    text += "The drawing " + ending.drawing + (ending.written ? " was written.\n" : " was not written.\n");
  }
  return text + "Press any key to close this window.";
}

// Started from Explorer, the program has a console window of its own that
// closes the moment it ends: the window stays until a key is pressed. On a
// console shared with a shell, and through pipes, nothing is added.
void stay_until_read(console& con, const run_ending& ending) {
  if (!os::console_is_own() || !os::is_terminal(con.input()) || !os::is_terminal(os::standard_output())) return;
  con.say(closing_word(ending));
  os::read_raw_key(con.input());
}

}  // namespace

int main() {
  os::set_up_process();
  console con(os::standard_input(), os::standard_output());
  run_ending ending;
  const int status = run_conversion(con, ending);
  stay_until_read(con, ending);
  return status;
}
