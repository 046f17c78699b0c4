// Gauges are registered and read from different threads at once: registrations of one name replace
// each other while other threads list the gauges and read them, as starting servers and diagnostic
// requests do.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http/diagnostics/gauges.h"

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
        std::vector<std::shared_ptr<const Gauge>> gauges = RegisteredGauges();
        if (gauges.size() > 1) bad = true;
        for (const auto& g : gauges) {
          const std::int64_t n = g->read();
          if (n < 0 || n > 4 || g->member != "clients") bad = true;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_FALSE(bad.load());
  ASSERT_EQ(RegisterGauge(ChatGauge(3)), nullptr);
  std::vector<std::shared_ptr<const Gauge>> gauges = RegisteredGauges();
  ASSERT_EQ(gauges.size(), 1u);
  EXPECT_EQ(gauges.front()->read(), 3);
}

}  // namespace
}  // namespace vesk::http
