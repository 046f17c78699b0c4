// A diagnostic gauge (here the chat's client count) is registered again and read from different threads
// at once: registrations replace each other while diagnostic requests read.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/diagnostics/pprof.h"

namespace vesk::http {
namespace {

Gauge ChatGauge(std::int64_t value) {
  return {.name = "chat", .summary = "connected chat clients", .member = "clients", .read = [value] { return value; }};
}

TEST(GaugeConcurrency, RegisterAndReadFromManyThreads) {
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 2000; ++i) {
        if (RegisterGauge(ChatGauge(i % 2 ? t + 1 : 0)) != nullptr) bad = true;
      }
    });
    threads.emplace_back([&bad] {
      for (int i = 0; i < 2000; ++i) {
        std::optional<std::int64_t> n = ReadGauge("chat");
        if (n && (*n < 0 || *n > 4)) bad = true;
        if (StoredGauges().size() > 1) bad = true;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(bad.load());
  ASSERT_EQ(RegisterGauge(ChatGauge(3)), nullptr);
  EXPECT_EQ(ReadGauge("chat"), 3);
  EXPECT_EQ(StoredGauges().size(), 1u);
}

}  // namespace
}  // namespace vesk::http
