// What tests reach inside a chat hub: its lock, held to keep a fan-out back, and the size of its set.
#pragma once

#include <cstddef>

#include "internal/service/chat_hub.h"
#include "platform/thread_annotations.h"
#include "websocket/async_mutex.h"

namespace vesk::service {

// The hub names this struct its friend.
struct ChatHubTestAccess {
  static websocket::AsyncMutex& mu(ChatHub& hub) { return hub.mu_; }
  // Only while holding mu(hub).
  static std::size_t clients(ChatHub& hub) NO_THREAD_SAFETY_ANALYSIS { return hub.clients_.size(); }
};

}  // namespace vesk::service

namespace vesk::testing {
using HubAccess = service::ChatHubTestAccess;
}  // namespace vesk::testing
