// Threads on a POSIX system: POSIX threads with a stack of the program's
// choosing.
#include "os/threads.h"

#include <pthread.h>

namespace os {

// The system's thread and what it runs: the thread reads its body and
// context from here, where they stay until the group is gone. A thread
// that freed memory the starting thread had taken would get an allocator
// arena of its own for it, an address-space reservation made while the
// other threads fault in their memory; at a few milliseconds a run, that
// cost a tenth of the conversion of a 1 MB program.
struct thread_group::started {
  pthread_t id;
  body b;
  void* context;
};

namespace {

constexpr std::size_t stack_size = std::size_t{512} << 10;

}  // namespace

thread_group::thread_group(std::size_t n) : room_(n) { threads_.reserve(n); }

thread_group::~thread_group() { join(); }

bool thread_group::start(body b, void* context) {
  if (threads_.size() >= room_) return false;
  auto record = std::make_unique<started>(started{{}, b, context});
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, stack_size);  // else the default, which works too
  const bool ok = pthread_create(&record->id, &attributes,
                                 [](void* p) -> void* {
                                   const started& r = *static_cast<const started*>(p);
                                   r.b(r.context);
                                   return nullptr;
                                 },
                                 record.get()) == 0;
  pthread_attr_destroy(&attributes);
  if (!ok) return false;
  threads_.push_back(std::move(record));  // within the room reserved: no allocation
  return true;
}

void thread_group::join() {
  for (const std::unique_ptr<started>& t : threads_) pthread_join(t->id, nullptr);
  threads_.clear();
}

}  // namespace os
