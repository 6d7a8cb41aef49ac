// Threads on a POSIX system: POSIX threads with a stack of the program's
// choosing.
#include "os/threads.h"

#include <pthread.h>

namespace os {

struct thread_group::started {
  pthread_t id;
};

namespace {

constexpr std::size_t stack_size = std::size_t{512} << 10;

struct start_record {
  thread_group::body b;
  void* context;
};

}  // namespace

thread_group::thread_group(std::size_t n) : room_(n) { threads_.reserve(n); }

thread_group::~thread_group() { join(); }

bool thread_group::start(body b, void* context) {
  if (threads_.size() >= room_) return false;
  auto record = std::make_unique<started>();
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, stack_size);  // else the default, which works too
  // The body and its context travel in the thread's own argument: a
  // function pointer and a pointer, packed once and freed by the thread.
  auto* go = new start_record{b, context};
  const bool ok = pthread_create(&record->id, &attributes,
                                 [](void* p) -> void* {
                                   const start_record r = *static_cast<start_record*>(p);
                                   delete static_cast<start_record*>(p);
                                   r.b(r.context);
                                   return nullptr;
                                 },
                                 go) == 0;
  pthread_attr_destroy(&attributes);
  if (!ok) {
    delete go;
    return false;
  }
  threads_.push_back(std::move(record));  // within the room reserved: no allocation
  return true;
}

void thread_group::join() {
  for (const std::unique_ptr<started>& t : threads_) pthread_join(t->id, nullptr);
  threads_.clear();
}

}  // namespace os
