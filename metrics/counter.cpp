/*
 * Files durations into buckets by whole nanoseconds; Observe touches one bucket and the sum, and
 * the adding up across buckets waits until the counts are read.
 */
#include "metrics/counter.h"

#include <algorithm>

namespace vesk::metrics {

// The span is kept, not copied: the array behind `bounds` must outlive the histogram.
Histogram::Histogram(std::span<const double> bounds) : bounds_(bounds), buckets_(bounds.size() + 1) {
  bound_ns_.reserve(bounds.size());
  for (double b : bounds) bound_ns_.push_back(static_cast<std::int64_t>(b * 1e9));
}

void Histogram::Observe(std::int64_t nanoseconds) {
  if (nanoseconds < 0) nanoseconds = 0;
  // With bounds 0.001 and 0.0025, 1000000 ns goes to bucket 0, 1000001 to bucket 1 and 3000000 to
  // the extra bucket 2.
  auto at = std::lower_bound(bound_ns_.begin(), bound_ns_.end(), nanoseconds);
  buckets_[static_cast<std::size_t>(at - bound_ns_.begin())].Add();
  sum_ns_.Add(static_cast<std::uint64_t>(nanoseconds));
}

std::vector<std::uint64_t> Histogram::CumulativeCounts() const {
  std::vector<std::uint64_t> out(buckets_.size());
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < buckets_.size(); ++i) out[i] = total += buckets_[i].value();
  return out;
}

double Histogram::sum_seconds() const { return static_cast<double>(sum_ns_.value()) / 1e9; }

}  // namespace vesk::metrics
