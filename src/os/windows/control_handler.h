// What must be put right before the program ends by Ctrl-C, Ctrl-Break or
// the console window being closed: the console's input mode while a key is
// read raw, and the temporary file of an output_file.
#pragma once

#include <windows.h>

namespace os {

// Installs the handler once; it puts things right and ends the program
// with the status the system gives a program that Ctrl-C ended.
void install_control_handler();

// The temporary file to remove, or none (nullptr). The text must stay
// alive until it is unset.
void remove_on_exit(const wchar_t* path);

// The console whose input mode to give back, with that mode; forget_console
// once it has been given back.
void restore_on_exit(HANDLE console, DWORD mode);
void forget_console();

// While held, an event waits for the hold to end before the handler puts
// things right and ends the program: for the copy over an old file, which
// is not cut short. A close event leaves the handler some seconds.
void hold_control_events(bool held);

// Puts right what is registered, as the handler does: for an end of the
// program that is no control event.
void clean_up_now();

}  // namespace os
