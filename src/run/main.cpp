// nc2cdl: converts an NC part program into a CDL wireframe drawing of its
// tool path. It takes no arguments; the dialogue asks for both file names.
#include <csignal>
#include <unistd.h>

#include "run/console.h"
#include "run/dialogue.h"

int main() {
  // A file size limit, or a drawing pipe whose reader has gone, then shows
  // as a failed write (status 255), not as a killed program; a console
  // that nobody reads any more does not stop the conversion.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  console con(STDIN_FILENO, STDOUT_FILENO);
  return run_conversion(con);
}
