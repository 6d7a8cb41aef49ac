// Threads beside the one running, for the work of one run spread over
// the cores; every one started is waited for before the group goes.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace os {

class thread_group {
 public:
  using body = void (*)(void* context);

  // Room for n threads, so that starting them takes no memory between a
  // thread's start and its place in the group.
  explicit thread_group(std::size_t n);
  thread_group(const thread_group&) = delete;
  thread_group& operator=(const thread_group&) = delete;
  ~thread_group();

  // Starts a thread that runs body(context), with a small stack where the
  // system lets the program choose (512 KiB, ample for the conversion's
  // loops, instead of a default that is often 8 MiB from the stack limit:
  // a thread's stack is address space taken whole, and a process held to
  // a small address space, ulimit -v, could not start eight of them).
  // False when the system refuses the thread, or when the group already
  // holds as many as it has room for.
  bool start(body b, void* context);

  // Waits for every thread started to end.
  void join();

 private:
  struct started;  // the system's own record of a thread
  std::vector<std::unique_ptr<started>> threads_;
  std::size_t room_;
};

}  // namespace os
