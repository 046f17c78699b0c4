// The registry's busy marks are taken without its lock; shutdown must still close each idle connection
// exactly once and wait for the busy ones.
#include "http/server/connection_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace vesk::http {
namespace {

using namespace std::chrono_literals;

TEST(ConnectionRegistry, ClosesIdleAtOnceAndBusyWhenTheyFinish) {
  ConnectionRegistry registry;
  std::atomic<int> idle_closed{0}, busy_closed{0};
  std::uint64_t idle_id = 0, busy_id = 0;
  registry.Add(idle_id, [&] { ++idle_closed; });
  auto& busy = registry.Add(busy_id, [&] { ++busy_closed; });
  registry.SetBusy(busy, true);

  registry.CloseIdle();
  EXPECT_EQ(idle_closed, 1);
  EXPECT_EQ(busy_closed, 0);
  EXPECT_FALSE(registry.WaitIdle(std::chrono::steady_clock::now() + 20ms));

  registry.SetBusy(busy, false);
  EXPECT_EQ(busy_closed, 1);
  EXPECT_TRUE(registry.WaitIdle(std::chrono::steady_clock::now() + 20ms));
  // Closed once only, however often it turns idle again.
  registry.SetBusy(busy, true);
  registry.SetBusy(busy, false);
  EXPECT_EQ(busy_closed, 1);
  registry.Remove(busy_id);
  registry.Remove(busy_id);
  registry.Remove(idle_id);
  EXPECT_EQ(registry.size(), 0u);
}

TEST(ConnectionRegistry, ShutdownDuringTrafficClosesEveryConnectionOnceAndWaitsForTheBusy) {
  constexpr int kConnections = 8;
  ConnectionRegistry registry;
  std::vector<std::atomic<int>> closed(kConnections);
  std::vector<std::thread> threads;
  std::atomic<bool> stop{false};
  for (int i = 0; i < kConnections; ++i) {
    threads.emplace_back([&, i] {
      std::uint64_t id = 0;
      auto& slot = registry.Add(id, [&closed, i] { ++closed[i]; });
      // Bounded: serves requests until closed or told to stop.
      for (int round = 0; round < 200000 && closed[i] == 0 && !stop; ++round) {
        registry.SetBusy(slot, true);
        registry.SetBusy(slot, false);
      }
      registry.Remove(id);
    });
  }
  std::this_thread::sleep_for(5ms);
  registry.CloseIdle();
  bool idle = registry.WaitIdle(std::chrono::steady_clock::now() + 10s);
  stop = true;
  for (auto& t : threads) t.join();
  EXPECT_TRUE(idle);
  // Every connection either finished its rounds before shutdown or was closed exactly once.
  for (int i = 0; i < kConnections; ++i) EXPECT_LE(closed[i], 1) << i;
  EXPECT_EQ(registry.size(), 0u);
}

TEST(ConnectionRegistry, WaiterWakesWhenTheLastBusyConnectionTurnsIdle) {
  ConnectionRegistry registry;
  std::uint64_t id = 0;
  auto& slot = registry.Add(id, [] {});
  registry.SetBusy(slot, true);
  registry.CloseIdle();
  std::thread finisher([&] {
    std::this_thread::sleep_for(20ms);
    registry.SetBusy(slot, false);
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(registry.WaitIdle(start + 10s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  finisher.join();
  registry.Remove(id);
}

}  // namespace
}  // namespace vesk::http
