// Local conversions of one second again and again, as log entries make them: every thread gets the
// zone in force, also right after the zone changed, and also when another thread changes it meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/time.h"
#include "support/system.h"

namespace vesk::platform {
namespace {

constexpr std::time_t kMoment = 1738314307;  // 2025-01-31 09:05:07 UTC

// Whether `c` is kMoment + `second` in the zone `offset` seconds east of UTC, fields and offset alike.
bool in_zone(const LocalCalendar& c, std::time_t second, long offset) {
  const std::tm want = UtcCalendar(kMoment + second + offset);
  return c.utc_offset_seconds == offset && c.tm.tm_hour == want.tm_hour && c.tm.tm_min == want.tm_min &&
         c.tm.tm_sec == want.tm_sec && c.tm.tm_mday == want.tm_mday;
}

// A zone change shows at the next conversion of the same second, also between zones of one name
// (only the offset tells them apart).
TEST(LocalCalendarRepeated, SameSecondFollowsEveryZoneChange) {
  struct Zone {
    const char* tz;
    long offset;
  };
  const Zone zones[] = {{"UTC0", 0},      {"XYZ-05:30", 19800}, {"AAA-01", 3600},     {"AAA-02", 7200},
                        {"AAA-01", 3600}, {"ABC+03", -10800},   {"XYZ-05:30", 19800}, {"UTC0", 0}};
  for (const Zone& z : zones) {
    testing::UseZone(z.tz);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(in_zone(LocalCalendarOf(kMoment), 0, z.offset)) << z.tz << " #" << i;
  }
  testing::UseZone();
}

#if defined(__GLIBC__)
// Threads converting a few seconds over and over while the main thread switches between two zones:
// every result is wholly one zone's, and once the switching has ended each thread's next conversion of
// the second it converted last is in the final zone. Only where the C library orders a zone change
// against the conversions (glibc's own lock): the Windows runtime's _tzset is not ordered so, and a
// conversion during a change there may mix the two zones whatever this layer does.
TEST(LocalCalendarRepeated, ThreadsSeeTheZoneInForce) {
  testing::UseZone("UTC0");
  constexpr int kThreads = 4;
  constexpr int kSwitches = 200;
  std::atomic<bool> switching{true};
  std::atomic<long> conversions{0};
  std::atomic<int> mixed{0};
  std::atomic<int> stale{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; ++n) {
    threads.emplace_back([&, n] {
      const std::time_t second = n % 2;  // two threads on each of two seconds
      // Bounded: at most this many conversions even if the main thread were slow to switch.
      for (int i = 0; i < 2'000'000 && switching.load(std::memory_order_acquire); ++i) {
        const LocalCalendar c = LocalCalendarOf(kMoment + second);
        if (!in_zone(c, second, 0) && !in_zone(c, second, 19800)) mixed.fetch_add(1);
        conversions.fetch_add(1, std::memory_order_relaxed);
      }
      // The bound may end the loop while the switching goes on: the last conversion waits for its end.
      while (switching.load(std::memory_order_acquire)) std::this_thread::yield();
      if (!in_zone(LocalCalendarOf(kMoment + second), second, 19800)) stale.fetch_add(1);
    });
  }
  // Each switch waits for the threads to convert a while in the zone before (within a bound of time).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int i = 0; i < kSwitches; ++i) {
    const long target = conversions.load() + 20 * kThreads;
    while (conversions.load() < target && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    testing::UseZone(i % 2 == 0 ? "XYZ-05:30" : "UTC0");
  }
  testing::UseZone("XYZ-05:30");
  switching.store(false, std::memory_order_release);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_EQ(stale.load(), 0);
  testing::UseZone();
}
#endif

}  // namespace
}  // namespace vesk::platform
