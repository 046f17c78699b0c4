// The chat client counter is installed and read from different threads: the chat hub sets it while
// diagnostic requests read it.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/diagnostics/pprof.h"

namespace vesk::http {
namespace {

TEST(ChatClientCounterConcurrency, SetAndReadFromManyThreads) {
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) {
        if (i % 2) SetChatClientCounter([t] { return static_cast<std::size_t>(t + 1); });
        else SetChatClientCounter(nullptr);
      }
    });
    threads.emplace_back([&bad] {
      for (int i = 0; i < 2000; ++i) {
        if (ChatClientCount() > 4) bad = true;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(bad.load());
  SetChatClientCounter([] { return std::size_t{3}; });
  EXPECT_EQ(ChatClientCount(), 3u);
  SetChatClientCounter(nullptr);
  EXPECT_EQ(ChatClientCount(), 0u);
}

}  // namespace
}  // namespace vesk::http
