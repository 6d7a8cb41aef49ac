// Threads on Windows: the standard library's, with the default stack,
// which is reserved address space and committed only as it is used.
#include <system_error>
#include <thread>

#include "os/threads.h"

namespace os {

struct thread_group::started {
  std::thread t;
};

thread_group::thread_group(std::size_t n) : room_(n) { threads_.reserve(n); }

thread_group::~thread_group() { join(); }

bool thread_group::start(body b, void* context) {
  if (threads_.size() >= room_) return false;
  auto record = std::make_unique<started>();
  try {
    record->t = std::thread(b, context);
  } catch (const std::system_error&) {
    return false;
  }
  threads_.push_back(std::move(record));  // within the room reserved: no allocation
  return true;
}

void thread_group::join() {
  for (const std::unique_ptr<started>& t : threads_) t->t.join();
  threads_.clear();
}

}  // namespace os
