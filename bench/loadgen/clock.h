// One clock for every process on the machine: CLOCK_MONOTONIC, in nanoseconds, so that a timestamp
// written into a message by one connection can be compared with the arrival time at another.
#pragma once

#include <time.h>

#include <cstdint>

namespace vesk::bench {

inline std::int64_t MonotonicNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace vesk::bench
