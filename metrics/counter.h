// Figures that the serving paths count: a counter and a histogram of fixed bounds. Each update is one
// or two relaxed atomic additions, with no lock and no allocation, so a hot path may count; a scrape
// reads the figures without stopping anyone, and may see one update half done (a count without its
// sum), which the next scrape settles.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace vesk::metrics {

// Safe for concurrent access.
class Counter {
 public:
  void Add(std::uint64_t n = 1) { value_.fetch_add(n, std::memory_order_relaxed); }
  std::uint64_t value() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

// Request durations and the like, in seconds. Safe for concurrent access.
class Histogram {
 public:
  // `bounds`: the upper bounds of the buckets in seconds, ascending; +Inf is implied.
  explicit Histogram(std::span<const double> bounds);

  void Observe(std::int64_t nanoseconds);

  std::span<const double> bounds() const { return bounds_; }
  // The observations at or below bounds()[i], cumulative as the exposition shows them; the last one,
  // index bounds().size(), counts every observation.
  std::vector<std::uint64_t> CumulativeCounts() const;
  double sum_seconds() const;

 private:
  std::span<const double> bounds_;
  std::vector<std::int64_t> bound_ns_;
  std::vector<Counter> buckets_;  // bounds_.size() + 1, not cumulative
  Counter sum_ns_;
};

// The bounds of request durations: 1 ms to 10 s.
inline constexpr double kRequestSecondsBounds[] = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                                   0.25,  0.5,    1,     2.5,  5,     10};

}  // namespace vesk::metrics
