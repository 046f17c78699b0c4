// The I/O threads of a server: one io_context per thread, each run by that thread alone, so that a
// connection's work never takes a scheduler lock shared with the other threads nor wakes them.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace vesk::http {

class IoThreads {
 public:
  IoThreads() = default;
  ~IoThreads();
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;

  // Makes `count` contexts (at least one); they queue work until Run starts their threads.
  void Make(unsigned count);
  // Starts one thread per context; each runs until Stop.
  void Run();
  // Stops every context and joins the threads.
  void Stop();

  bool empty() const { return contexts_.empty(); }
  std::size_t size() const { return contexts_.size(); }
  boost::asio::io_context& context(std::size_t i) { return *contexts_[i % contexts_.size()]; }
  // The context for the next accepted connection: each in turn.
  boost::asio::io_context& next() { return context(next_.fetch_add(1, std::memory_order_relaxed)); }

 private:
  // A context whose services can be shut down ahead of its destruction.
  class Context : public boost::asio::io_context {
   public:
    using boost::asio::io_context::io_context;
    void ShutDownServices() { shutdown(); }
  };
  using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::vector<std::unique_ptr<Context>> contexts_;
  std::vector<Guard> guards_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> next_{0};
};

}  // namespace vesk::http
