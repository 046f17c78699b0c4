/*
 * Gives each thread its own io_context, kept alive by a work guard until Join releases it.
 */
#include "io_pool.h"

namespace vesk::bench {

IoPool::IoPool(int threads) {
  for (int i = 0; i < threads; ++i) {
    contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
    guards_.emplace_back(boost::asio::make_work_guard(*contexts_.back()));
  }
  for (auto& io : contexts_) threads_.emplace_back([ctx = io.get()] { ctx->run(); });
}

void IoPool::Join() {
  for (auto& g : guards_) g.reset();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

IoPool::~IoPool() {
  // Stopping first makes run() return even with work pending, so the join cannot hang on it.
  for (auto& io : contexts_) io->stop();
  Join();
}

}  // namespace vesk::bench
