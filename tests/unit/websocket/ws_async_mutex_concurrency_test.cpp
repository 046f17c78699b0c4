// The coroutine lock across threads: mutual exclusion, first come first served, and timed waits.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "websocket/async_mutex.h"

namespace vesk::websocket {
namespace {

namespace asio = boost::asio;

// The 32 tasks run on four threads, so several can reach the lock at the same moment.
TEST(AsyncMutexConcurrency, OneHolderAtATimeAcrossThreads) {
  asio::io_context io;
  AsyncMutex mu;
  long counter = 0;  // guarded by mu only
  std::atomic<int> inside{0};
  std::atomic<int> max_inside{0};
  std::atomic<int> finished{0};
  constexpr int kTasks = 32;
  constexpr int kRounds = 200;
  for (int t = 0; t < kTasks; ++t) {
    // A strand for each task keeps one coroutine from running on two threads at once, while
    // different tasks still run in parallel.
    asio::co_spawn(
        asio::make_strand(io),
        [&]() -> asio::awaitable<void> {
          for (int r = 0; r < kRounds; ++r) {
            co_await mu.lock();
            int now = ++inside;
            int seen = max_inside.load();
            // Raises the recorded maximum to `now`. A failed exchange reloads `seen`, so the loop
            // ends once another task has stored a value at least as high.
            while (now > seen && !max_inside.compare_exchange_weak(seen, now)) {
            }
            ++counter;
            // In every 16th round the holder suspends with the lock held, which lets other tasks
            // run on the same thread and try to enter.
            if (r % 16 == 0) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            --inside;
            mu.unlock();
          }
          ++finished;
        },
        asio::detached);
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { io.run(); });
  for (auto& th : threads) th.join();
  EXPECT_EQ(finished.load(), kTasks);
  // The counter is a plain long, so overlapping increments could lose some of the 32 * 200 = 6400.
  EXPECT_EQ(counter, long{kTasks} * kRounds);
  EXPECT_EQ(max_inside.load(), 1);
  EXPECT_EQ(mu.waiting(), 0u);
  EXPECT_TRUE(mu.try_lock());
}

TEST(AsyncMutexConcurrency, WaitersAreServedInTheOrderTheyCame) {
  asio::io_context io;
  AsyncMutex mu;
  ASSERT_TRUE(mu.try_lock());
  std::vector<int> order;
  for (int i = 0; i < 10; ++i) {
    asio::co_spawn(
        io,
        [&, i]() -> asio::awaitable<void> {
          co_await mu.lock();
          order.push_back(i);
          mu.unlock();
        },
        asio::detached);
    // A poll that runs out of work leaves the context stopped, and without a restart the next poll
    // would run nothing.
    io.restart();
    io.poll();  // each waiter queues before the next starts
  }
  EXPECT_EQ(mu.waiting(), 10u);
  mu.unlock();
  io.restart();
  io.run();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(AsyncMutexConcurrency, TimedWaitGivesUpAndLeavesTheQueue) {
  asio::io_context io;
  AsyncMutex mu;
  ASSERT_TRUE(mu.try_lock());
  // Stays empty until the wait ends, which tells a coroutine that never finished from one that got
  // false.
  std::optional<bool> got;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        got = co_await mu.lock_until(AsyncMutex::Clock::now() + std::chrono::milliseconds(20));
      },
      asio::detached);
  io.run();
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(*got);
  EXPECT_EQ(mu.waiting(), 0u);
  // The lock must become free here, not pass to the waiter that gave up; the try_lock below would
  // fail otherwise.
  mu.unlock();
  EXPECT_TRUE(mu.try_lock());
}

TEST(AsyncMutexConcurrency, UnlockFromAnotherThreadWakesTheWaiter) {
  asio::io_context io;
  AsyncMutex mu;
  ASSERT_TRUE(mu.try_lock());
  std::atomic<bool> got{false};
  asio::co_spawn(
      asio::make_strand(io),
      [&]() -> asio::awaitable<void> {
        bool ok = co_await mu.lock_until(AsyncMutex::Clock::now() + std::chrono::seconds(30));
        got = ok;
        if (ok) mu.unlock();
      },
      asio::detached);
  // The main thread unlocks only after the waiter has queued, so the wake-up is what gets tested,
  // not the taking of a free lock. The 30 seconds are just an upper limit.
  std::thread runner([&] { io.run(); });
  while (mu.waiting() == 0) std::this_thread::yield();
  mu.unlock();
  runner.join();
  EXPECT_TRUE(got.load());
}

}  // namespace
}  // namespace vesk::websocket
