#include "websocket/buffer_pool.h"

#include <vector>

namespace vesk::websocket {
namespace {

// A thread's pool: only that thread touches it, so it needs no lock. Enough for the connections of
// one I/O thread that are inside a frame at the same moment; more are freed.
constexpr std::size_t kMaxPooled = 16;

std::vector<std::unique_ptr<PooledBuffer>>& ThreadPool() {
  thread_local std::vector<std::unique_ptr<PooledBuffer>> pool;
  return pool;
}

}  // namespace

std::unique_ptr<PooledBuffer> BorrowBuffer() {
  auto& pool = ThreadPool();
  if (pool.empty()) return std::make_unique_for_overwrite<PooledBuffer>();
  std::unique_ptr<PooledBuffer> buf = std::move(pool.back());
  pool.pop_back();
  return buf;
}

void ReturnBuffer(std::unique_ptr<PooledBuffer> buf) {
  if (!buf) return;
  auto& pool = ThreadPool();
  if (pool.size() < kMaxPooled) pool.push_back(std::move(buf));
}

std::size_t PooledBufferCount() { return ThreadPool().size(); }

}  // namespace vesk::websocket
