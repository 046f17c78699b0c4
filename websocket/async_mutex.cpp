/*
 * Hands one lock between coroutines, with a short std::mutex guarding the flag and the waiter
 * queue. A contender that finds the lock taken queues a timer and sleeps on it; unlock grants the
 * front waiter and cancels its timer. The std::mutex is never held across a suspension.
 */
#include "websocket/async_mutex.h"

#include <system_error>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vesk::websocket {

namespace asio = boost::asio;

bool AsyncMutex::try_lock() {
  std::lock_guard g(m_);
  if (locked_) return false;
  locked_ = true;
  return true;
}

asio::awaitable<void> AsyncMutex::lock() {
  const bool locked = co_await lock_until(Clock::time_point::max());
  // Only a cancellation of the waiting coroutine gets here.
  if (!locked) throw boost::system::system_error(asio::error::operation_aborted);
}

asio::awaitable<bool> AsyncMutex::lock_until(Clock::time_point deadline) {
  if (try_lock()) co_return true;

  auto waiter = std::make_shared<Waiter>(co_await asio::this_coro::executor);
  waiter->timer.expires_at(deadline);
  {
    std::lock_guard g(m_);
    // The owner may have unlocked since try_lock failed; queueing without this second look could
    // leave the waiter with nobody to wake it.
    if (!locked_) {
      locked_ = true;
      co_return true;
    }
    waiters_.push_back(waiter);
  }

  boost::system::error_code ec;
  co_await waiter->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));

  std::lock_guard g(m_);
  // The flag decides, not the timer's error: a grant that coincides with the deadline still
  // counts, since ownership has already passed.
  if (waiter->granted) co_return true;
  waiters_.remove(waiter);
  co_return false;
}

std::size_t AsyncMutex::waiting() {
  std::lock_guard g(m_);
  return waiters_.size();
}

void AsyncMutex::unlock() {
  std::shared_ptr<Waiter> next;
  {
    std::lock_guard g(m_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
    next->granted = true;  // ownership passes on; locked_ stays set
  }
  // The timer belongs to the waiter's executor, so it is only touched there.
  asio::post(next->timer.get_executor(), [next] { next->timer.cancel(); });
}

}  // namespace vesk::websocket
