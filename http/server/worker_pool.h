// Threads for CPU-heavy work (password hashing), off the I/O threads.
//
// Jobs start first come, first served. Each caller resumes on its own executor as soon as its own job is
// done: the completion goes straight to the caller, never back through the pool's queue, where it would
// wait behind every job queued after it. At most threads() jobs run at once and at most max_waiting()
// more wait; a job past that is refused at once, so a burst cannot grow the queue without limit.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vesk::http {

class WorkerPool {
 public:
  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max() / 2;

  explicit WorkerPool(std::size_t threads, std::size_t max_waiting = kUnbounded);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  std::size_t threads() const { return threads_; }
  std::size_t max_waiting() const { return max_waiting_.load(std::memory_order_relaxed); }
  // Applies to jobs offered from now on; jobs already accepted keep their place.
  void set_max_waiting(std::size_t n) { max_waiting_.store(n, std::memory_order_relaxed); }
  // Jobs accepted and not yet done: running plus waiting.
  std::size_t in_flight() const { return in_flight_.load(std::memory_order_relaxed); }

  // Runs fn() on a worker and gives its result; nullopt, without running fn, when threads() jobs run
  // and max_waiting() wait already. An exception from fn is rethrown in the caller. fn's result type
  // must be default-constructible.
  template <class F>
  boost::asio::awaitable<std::optional<std::invoke_result_t<F&>>> Run(F fn) {
    using R = std::invoke_result_t<F&>;
    if (!TryEnter()) co_return std::nullopt;
    // fn stays in this suspended frame until the job has completed, so the job may refer to it.
    R result = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(std::exception_ptr, R)>(
        [this, &fn](auto handler) { Post(std::move(handler), fn); }, boost::asio::use_awaitable);
    co_return result;
  }

 private:
  bool TryEnter();
  void Leave() { in_flight_.fetch_sub(1, std::memory_order_acq_rel); }

  template <class Handler, class F>
  void Post(Handler handler, F& fn) {
    using R = std::invoke_result_t<F&>;
    // Keeps the caller's context alive until the completion has reached it.
    auto caller = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                      boost::asio::execution::outstanding_work.tracked);
    boost::asio::post(pool_, [this, &fn, handler = std::move(handler), caller = std::move(caller)]() mutable {
      std::exception_ptr failure;
      R value{};
      try {
        value = fn();
      } catch (...) {
        failure = std::current_exception();
      }
      Leave();
      boost::asio::dispatch(caller, [handler = std::move(handler), failure, value = std::move(value)]() mutable {
        std::move(handler)(failure, std::move(value));
      });
    });
  }

  const std::size_t threads_;
  std::atomic<std::size_t> max_waiting_;
  std::atomic<std::size_t> in_flight_{0};
  boost::asio::thread_pool pool_;
};

}  // namespace vesk::http
