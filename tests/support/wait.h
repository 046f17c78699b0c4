// Bounded waiting for a condition that another thread or process makes true.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace vesk::testing {

// Checks `cond` every millisecond until it holds or `limit` has passed; gives its last value. The bound
// only keeps a broken piece from hanging the test.
bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Calls `read` (ten seconds at most) until what it gives holds at least `count` lines containing `needle`;
// gives what it read last.
std::string WaitForLines(const std::function<std::string()>& read, const std::string& needle, std::size_t count = 1);

}  // namespace vesk::testing
