// A log-linear latency histogram: exact below 256 ns, then 128 buckets per power of two (under 0.8 %
// error), fixed size, so recording is one increment and histograms of several threads merge by adding.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace vesk::bench {

class Histogram {
 public:
  void Record(std::int64_t ns) {
    std::uint64_t v = ns < 0 ? 0 : std::uint64_t(ns);
    ++buckets_[Index(v)];
    ++count_;
  }

  void Merge(const Histogram& other) {
    for (std::size_t i = 0; i < kBuckets; ++i) buckets_[i] += other.buckets_[i];
    count_ += other.count_;
  }

  std::uint64_t Count() const { return count_; }

  // The value below which `fraction` of the samples lie (bucket midpoint), in nanoseconds; 0 when empty.
  double Percentile(double fraction) const {
    if (count_ == 0) return 0;
    auto rank = std::uint64_t(fraction * double(count_ - 1)) + 1;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < kBuckets; ++i) {
      seen += buckets_[i];
      if (seen >= rank) return Midpoint(i);
    }
    return Midpoint(kBuckets - 1);
  }

 private:
  static constexpr int kSubBits = 7;
  static constexpr std::uint64_t kSub = 1u << kSubBits;
  static constexpr std::size_t kBuckets = 64 * kSub;

  static std::size_t Index(std::uint64_t v) {
    int msb = 63 - std::countl_zero(v | 1);
    int shift = msb > kSubBits ? msb - kSubBits : 0;
    if (shift == 0) return std::size_t(v);
    return std::size_t(kSub * (shift + 1) + ((v >> shift) - kSub));
  }

  static double Midpoint(std::size_t index) {
    if (index < 2 * kSub) return double(index);
    int shift = int(index / kSub) - 1;
    std::uint64_t low = ((index % kSub) + kSub) << shift;
    return double(low) + double(std::uint64_t(1) << shift) / 2;
  }

  std::array<std::uint64_t, kBuckets> buckets_{};
  std::uint64_t count_ = 0;
};

}  // namespace vesk::bench
