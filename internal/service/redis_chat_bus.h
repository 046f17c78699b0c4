// The chat bus over a Redis channel, which joins the chat of several vesk instances. A read loop's
// hand-off publishes the text and completes when Redis has answered the PUBLISH; one subscriber per
// instance takes the channel's messages in the channel's order and puts each into the hub's queue,
// where the broadcaster fans it out as for a local message. So every instance sees one order.
//
// Pub/sub delivers at most once: while this instance's subscription is down (Redis restarting, the
// network gone), what others publish does not reach its clients, and a PUBLISH that was under way when
// the connection broke may or may not have reached the others. It is never sent twice. The log says
// so at WARN when it may have happened.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "config/chat_bus_settings.h"
#include "internal/service/chat_bus.h"
#include "internal/service/chat_hub.h"

namespace vesk::service {

struct RedisBusTiming {
  std::chrono::milliseconds first_retry{100};     // the wait after the first failed attempt
  std::chrono::milliseconds longest_retry{2000};  // waits double up to this
  std::chrono::milliseconds connect_limit{3000};  // an attempt that takes longer has failed
};

// Safe for concurrent access: Publish may be called from any thread. Everything else runs on the
// bus's own thread.
class RedisChatBus final : public ChatBus {
 public:
  // Starts connecting at once, and keeps trying while Redis is unreachable (the hand-offs wait
  // meanwhile). `hub` must outlive the bus.
  RedisChatBus(ChatHub& hub, config::RedisEndpoint endpoint, std::string channel, RedisBusTiming timing = {});
  // Stops the bus's thread (tests; the process's bus lives as long as the process). Hand-offs still
  // waiting are dropped with it.
  ~RedisChatBus() override;
  RedisChatBus(const RedisChatBus&) = delete;
  RedisChatBus& operator=(const RedisChatBus&) = delete;

  // Waits until Redis has answered the PUBLISH of `text`, or, while the bus is down, until it is back
  // and has answered. True unless the bus is going away.
  boost::asio::awaitable<bool> Publish(std::string text) override;

  // Whether both connections are up and subscribed (tests wait for it).
  bool ready() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk::service
