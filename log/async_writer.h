// The single background worker of loggers with flag 1: runs posted writes one at a time, in the order
// they were posted. Flush waits for everything posted before it; the process flushes at exit.
#pragma once

#include <functional>

namespace vesk::log {

class AsyncWriter {
 public:
  using Job = std::function<void()>;

  // The process's worker, started at first use; flushed by an exit handler.
  static AsyncWriter& Instance();

  // Queues a job; waits while the queue is full (kCapacity jobs) so memory stays bounded.
  void Post(Job job);
  // Returns once every job posted before the call has run.
  void Flush();

  static constexpr std::size_t kCapacity = 65536;

 private:
  AsyncWriter() = default;
  struct Worker;
  Worker& worker();
  Worker* worker_ = nullptr;
};

// Flushes the asynchronous worker and the standard streams (before exit or a fatal end).
void FlushAll();

}  // namespace vesk::log
