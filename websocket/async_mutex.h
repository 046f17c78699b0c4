// An exclusive, non-reentrant lock for coroutines: waiting for it suspends the coroutine instead of
// blocking its thread. Safe to use from any thread; waiters are served first come, first served, and
// the lock passes straight from the unlocking owner to the first waiter.
//
// Annotated for clang's thread-safety analysis, so that members can say GUARDED_BY(a lock of this
// type): `co_await mu.lock()` holds it from there on, as unlock() ends it. lock_until gives its answer
// through an awaitable, which the analysis cannot follow; code that uses it is not annotated.
#pragma once

#include <chrono>
#include <list>
#include <memory>
#include <mutex>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/thread_annotations.h"

namespace vesk::websocket {

class CAPABILITY("mutex") AsyncMutex {
 public:
  using Clock = std::chrono::steady_clock;

  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  bool try_lock() TRY_ACQUIRE(true);
  // Waits as long as it takes.
  boost::asio::awaitable<void> lock() ACQUIRE();
  // Waits until `deadline` at most; false when the time ran out first (the lock is then not held). Not
  // checked itself: it takes the lock on some paths only, which it tells through its awaited answer.
  boost::asio::awaitable<bool> lock_until(Clock::time_point deadline) NO_THREAD_SAFETY_ANALYSIS;
  void unlock() RELEASE();
  // How many coroutines wait for the lock right now (for diagnostics and tests).
  std::size_t waiting();

 private:
  // A suspended waiter sleeps on its own timer, which lives on the waiter's executor; the unlocking
  // side marks it granted and cancels the timer on that executor to wake it.
  struct Waiter {
    explicit Waiter(const boost::asio::any_io_executor& ex) : timer(ex) {}
    boost::asio::steady_timer timer;
    bool granted = false;  // guarded by m_
  };

  std::mutex m_;
  bool locked_ = false;
  std::list<std::shared_ptr<Waiter>> waiters_;  // no allocation while empty
};

// Holds an AsyncMutex that has been locked, and unlocks it when it goes out of scope. It adopts the lock
// rather than taking it: a constructor cannot wait for it.
class SCOPED_CAPABILITY AsyncLockGuard {
 public:
  explicit AsyncLockGuard(AsyncMutex& m) REQUIRES(m) : m_(&m) {}
  AsyncLockGuard(const AsyncLockGuard&) = delete;
  AsyncLockGuard& operator=(const AsyncLockGuard&) = delete;
  ~AsyncLockGuard() RELEASE() {
    if (m_) m_->unlock();
  }

 private:
  AsyncMutex* m_;
};

}  // namespace vesk::websocket
