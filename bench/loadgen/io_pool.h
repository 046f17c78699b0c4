// A fixed set of threads, each running its own io_context: a connection stays on one thread for its
// whole life, so its state needs no locks and the threads share nothing on the hot path.
#pragma once

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace vesk::bench {

class IoPool {
 public:
  explicit IoPool(int threads);
  ~IoPool();

  int size() const { return int(contexts_.size()); }
  boost::asio::io_context& context(int i) { return *contexts_[std::size_t(i % size())]; }

  // Lets the threads finish once their work runs out, and joins them.
  void Join();

 private:
  using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<std::optional<Guard>> guards_;
  std::vector<std::thread> threads_;
};

}  // namespace vesk::bench
