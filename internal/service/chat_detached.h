// A chat connection that owns its stream and lives on its own, outside any request's task: between
// messages it is no coroutine at all, only a readiness wait on its socket, so that an idle connection
// holds its socket, its WebSocket state and its place in the hub, and nothing else.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "internal/service/chat_hub.h"
#include "websocket/upgrade.h"

namespace vesk::service {

class DetachedChat {
 public:
  // Takes the upgraded connection, whose stream it owns (`up.owned_stream`), and serves it as the
  // request's task would have: registration with the hub, every message handed to the hub's bus, and
  // at the end the same console line, the clean-up and the close. Returns at once. A failure ends the
  // connection like a failed read, with nothing more: the request it came from has finished and would
  // have written nothing for it.
  static void Start(ChatHub& hub, websocket::UpgradeResult up);

  DetachedChat(const DetachedChat&) = delete;
  DetachedChat& operator=(const DetachedChat&) = delete;

 private:
  DetachedChat(ChatHub& hub, websocket::UpgradeResult up) : hub_(hub), up_(std::move(up)) {}

  // The messages that are there, then either a readiness wait (the coroutine ends, its frames go) or
  // the end of the connection, which deletes `self`. `woken`: bytes (or an end) are there already.
  static boost::asio::awaitable<void> Serve(DetachedChat* self, bool join, bool woken);
  static void OnReadable(void* self, const boost::system::error_code& ec);

  ChatHub& hub_;
  websocket::UpgradeResult up_;
};

}  // namespace vesk::service
