// What an operator may set of the chat (the `chat` node, config/chat_settings.h), as the hub and its
// sessions use it, and the bound on open connections.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "config/chat_settings.h"
#include "websocket/conn.h"
#include "websocket/upgrade.h"

namespace vesk::service {

// How long a pinged client has to answer when chat.pongTimeout is not set.
inline constexpr std::chrono::seconds kDefaultPongTimeout{10};

struct ChatLimits {
  using Duration = websocket::Conn::Clock::duration;
  Duration write_timeout = websocket::kMessageWriteLimit;  // of each chat message write
  std::uint32_t max_message_size = websocket::kReadLimit;  // the largest message a client may send
  std::size_t max_connections = 0;                         // 0: no bound
  Duration ping_interval{0};                               // 0: no pings
  Duration pong_timeout = kDefaultPongTimeout;             // only with pings
};

// The settings with the defaults for those not set.
ChatLimits ChatLimitsFrom(const config::ChatSettings& settings);

// The places of chat.maxConnections: one per connection from its upgrade to its clean-up. Without a
// bound nothing is counted. Safe for concurrent access; the bound is set before any connection comes.
class ChatAdmission final : public websocket::Admission {
 public:
  void set_limit(std::size_t limit) { limit_ = limit; }
  bool Enter() override;
  void Exit() override;

 private:
  std::size_t limit_ = 0;
  std::atomic<std::size_t> taken_{0};
};

}  // namespace vesk::service
