// Counters and histograms counted from many threads at once lose no update, and a scrape may read them
// meanwhile.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "metrics/counter.h"
#include "metrics/exposition.h"

namespace vesk::metrics {
namespace {

TEST(CounterConcurrency, EveryUpdateOfManyThreadsIsCounted) {
  constexpr int kThreads = 8, kEach = 20000;
  Counter c;
  Histogram h(kRequestSecondsBounds);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kEach; ++i) {
          c.Add();
          h.Observe((i % 4) * 1'000'000);
        }
      });
    }
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        TextWriter w;
        w.Histogram("h", {}, h);
      }
    });
  }
  EXPECT_EQ(c.value(), std::uint64_t{kThreads} * kEach);
  EXPECT_EQ(h.CumulativeCounts().back(), std::uint64_t{kThreads} * kEach);
}

}  // namespace
}  // namespace vesk::metrics
