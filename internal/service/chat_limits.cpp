/*
 * Fills in the chat's limits from the optional settings, and bounds open connections with one
 * lock-free counter.
 */
#include "internal/service/chat_limits.h"

namespace vesk::service {

ChatLimits ChatLimitsFrom(const config::ChatSettings& settings) {
  ChatLimits limits;
  const auto duration = [](std::chrono::nanoseconds ns) {
    return std::chrono::duration_cast<ChatLimits::Duration>(ns);
  };
  if (settings.write_timeout) limits.write_timeout = duration(*settings.write_timeout);
  if (settings.max_message_size) limits.max_message_size = static_cast<std::uint32_t>(*settings.max_message_size);
  if (settings.max_connections) limits.max_connections = static_cast<std::size_t>(*settings.max_connections);
  if (settings.ping_interval) limits.ping_interval = duration(*settings.ping_interval);
  if (settings.pong_timeout) limits.pong_timeout = duration(*settings.pong_timeout);
  return limits;
}

bool ChatAdmission::Enter() {
  if (limit_ == 0) return true;
  std::size_t taken = taken_.load(std::memory_order_relaxed);
  // Test and increment form one atomic step, so two racing callers cannot both take the last
  // place; a failed exchange reloads `taken` and the bound is tested again.
  do {
    if (taken >= limit_) return false;
  } while (!taken_.compare_exchange_weak(taken, taken + 1, std::memory_order_relaxed));
  return true;
}

// Call once per successful Enter: one extra at zero would wrap the count, and Enter would then
// refuse.
void ChatAdmission::Exit() {
  if (limit_ != 0) taken_.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace vesk::service
