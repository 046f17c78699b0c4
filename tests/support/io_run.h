// Bounded ways to run an io_context on the test's thread, and starting a coroutine that reports its end.
#pragma once

#include <chrono>
#include <exception>
#include <functional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace vesk::testing {

namespace asio = boost::asio;

// Runs ready handlers until none is left (no waiting on timers).
inline void RunUntilIdle(asio::io_context& io) {
  io.restart();
  io.poll();
}

// Runs `io` until `done` holds, waiting at most `limit` in total; false when it ran out of time.
inline bool RunUntil(asio::io_context& io, const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  io.restart();
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    io.run_one_for(std::chrono::milliseconds(10));
    io.restart();
  }
  return true;
}

// Starts `fn()` (a function object returning an awaitable) on `ex` and records when it has finished.
// co_spawn keeps the function object, and so a lambda's captures, alive while the coroutine runs.
template <class Executor, class Fn>
void Start(Executor ex, Fn fn, bool* finished = nullptr) {
  asio::co_spawn(ex, std::move(fn), [finished](std::exception_ptr e) {
    if (finished) *finished = true;
    if (e) ADD_FAILURE() << "coroutine ended with an exception";
  });
}

}  // namespace vesk::testing
