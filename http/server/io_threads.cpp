#include "http/server/io_threads.h"

#include <algorithm>

namespace vesk::http {

IoThreads::~IoThreads() {
  Stop();
  guards_.clear();
  // Operations still queued on one context may hold objects of another (a pending accept holds the
  // socket made for the next context): every context drops its queued work while all are still whole,
  // and only then are they destroyed.
  for (auto& io : contexts_) io->ShutDownServices();
  contexts_.clear();
}

void IoThreads::Make(unsigned count) {
  if (!contexts_.empty()) return;
  count = std::max(1u, count);
  for (unsigned i = 0; i < count; ++i) {
    // Hint 1: each context is run by one thread only; other threads still post to it (closers at
    // shutdown, the worker pool handing results back), so its queue keeps its lock.
    contexts_.push_back(std::make_unique<Context>(1));
    guards_.push_back(boost::asio::make_work_guard(*contexts_.back()));
  }
}

void IoThreads::Run() {
  for (auto& io : contexts_) {
    threads_.emplace_back([ctx = io.get()] { ctx->run(); });
  }
}

void IoThreads::Stop() {
  for (auto& io : contexts_) io->stop();
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

}  // namespace vesk::http
