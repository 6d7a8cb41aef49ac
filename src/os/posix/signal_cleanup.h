// What a signal that ends the program must put right first: the terminal
// while a key is read raw, and the temporary file of an output_file that
// has a name.
#pragma once

#include <csignal>
#include <string>
#include <termios.h>

namespace os {

// Installs a handler for every signal whose default action ends the
// program and that still has that default (one ignored at the start, as
// under nohup, stays ignored; one a sanitizer's runtime took stays its
// own). The handler puts things right, then the program ends by the signal
// as it would have without it.
void install_cleanup_on_signals();

// The file to remove, or none: its name in a folder, held by `folder`
// (which is duplicated, so that the file is removed from that folder
// wherever it has been renamed to meanwhile, and never from another that
// took its place). The name is copied; one too long for a name is not
// taken.
void remove_on_signal(int folder, const std::string& base);
void forget_temporary();
// Removes the registered file now, as a signal would, and forgets it;
// false when none was registered.
bool remove_registered_temporary();

// The terminal whose settings to give back, with those settings.
void restore_on_signal(int fd, const termios& settings);
void forget_terminal();

// Puts right what is registered, as a signal would: for an end of the
// program that is no signal. Safe in a signal handler.
void clean_up_now();

// Ends the program by the signal, as it would have without a handler.
[[noreturn]] void die_by(int sig);

// Holds every ending signal on this thread while it lives, so that a
// change and its registration happen as one.
class signals_held {
 public:
  signals_held();
  ~signals_held();
  signals_held(const signals_held&) = delete;
  signals_held& operator=(const signals_held&) = delete;

 private:
  sigset_t old_{};
};

}  // namespace os
