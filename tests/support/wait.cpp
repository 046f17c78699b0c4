/*
 * Polls a caller's function against a steady-clock deadline, which changes to the wall clock
 * cannot move.
 */
#include "support/wait.h"

#include <thread>

#include "support/lines.h"

namespace vesk::testing {

bool WaitFor(const std::function<bool()>& cond, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!cond()) {
    // One last check after the deadline catches a condition that came true during the final sleep.
    if (std::chrono::steady_clock::now() >= deadline) return cond();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::string WaitForLines(const std::function<std::string()>& read, const std::string& needle, std::size_t count) {
  std::string text;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < deadline;) {
    text = read();
    // Leaves with the text that satisfied the count still in hand.
    if (LinesWith(text, needle).size() >= count) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return text;
}

}  // namespace vesk::testing
