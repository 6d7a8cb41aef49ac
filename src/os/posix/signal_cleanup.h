// The one temporary file that a signal ending the program must remove
// first: the drawing or the picture being written.
#pragma once

#include <csignal>

namespace os {

// The signals that end the program: each removes the temporary file first,
// and each is held while the terminal is raw.
inline constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Installs the handlers; the program then still ends by the signal.
void install_cleanup_on_signals();

// Sets the path to remove, or none (nullptr). The string must stay alive
// until it is unset.
void remove_on_signal(const char* path);

// Ends the program by the signal, as it would have without a handler.
[[noreturn]] void die_by(int sig);

}  // namespace os
