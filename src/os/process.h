// The process as a whole: how it meets signals, and the cores it may use.
#pragma once

#include <cstddef>

namespace os {

// Once, before anything else: a failed write (a full file size limit, a
// reader gone) shows as a failure, not as a killed program; a signal that
// ends the program removes the temporary file of an output_file first.
void set_up_process();

// The processor cores this process may run on, which a container or an
// affinity mask may hold below the machine's; at least 1.
std::size_t usable_cores();

}  // namespace os
