// The logger's time source, replaceable so that tests can fix the time.
#pragma once

#include <chrono>
#include <functional>

namespace vesk::log {

using TimePoint = std::chrono::system_clock::time_point;
using Clock = std::function<TimePoint()>;

inline Clock SystemClock() {
  return [] { return std::chrono::system_clock::now(); };
}

}  // namespace vesk::log
