// The chat bus: where a read loop hands over each message it has read. By default it is the hub's own
// queue (ChatHub::bus()); with several instances it is a shared channel (redis_chat_bus.h) whose
// subscriber puts every message, in the channel's one order, into the hub's queue.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

namespace vesk::service {

// Safe for concurrent access.
class ChatBus {
 public:
  virtual ~ChatBus() = default;
  // Hands over one message and completes once the bus has accepted it, so that the read loop reads its
  // next message only then. False when the bus is going away and the read loop should end.
  virtual boost::asio::awaitable<bool> Publish(std::string text) = 0;
};

}  // namespace vesk::service
