// nc2cdl: converts an NC part program into a CDL wireframe drawing of its
// tool path. It takes no arguments; the dialogue asks for both file names.
#include "os/process.h"
#include "run/console.h"
#include "run/dialogue.h"

int main() {
  os::set_up_process();
  console con(os::standard_input(), os::standard_output());
  return run_conversion(con);
}
