#include "http/server/worker_pool.h"

#include <algorithm>

namespace vesk::http {

WorkerPool::WorkerPool(std::size_t threads, std::size_t max_waiting)
    : threads_(std::max<std::size_t>(1, threads)), max_waiting_(max_waiting), pool_(threads_) {}

bool WorkerPool::TryEnter() {
  // Counting running and waiting jobs together keeps the bound exact without knowing which have started.
  const std::size_t limit = threads_ + std::min(max_waiting(), kUnbounded);
  std::size_t current = in_flight_.load(std::memory_order_relaxed);
  do {
    if (current >= limit) return false;
  } while (!in_flight_.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel));
  return true;
}

}  // namespace vesk::http
