// The chat endpoint's service: WebsocketService upgrades a request and serves the connection on the
// request's task, with the process's chat hub (chat_hub.h). It knows the WebSocket layer only; the
// chat controller adapts the HTTP request to it.
#pragma once

#include <concepts>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "api/v1/common/chat.h"
#include "internal/service/chat_hub.h"
#include "internal/service/chat_session.h"
#include "websocket/upgrade.h"

namespace vesk::service {

template <class Request>
concept ChatUpgradeRequest = std::derived_from<std::remove_cvref_t<Request>, websocket::UpgradeRequest>;

class WebsocketService {
 public:
  // Upgrades `request` and serves the connection with the process hub until reading ends. Returns only
  // then, or when the upgrade has failed, always with an empty `Done`: the caller's own result type, so
  // that the caller can hand this awaitable back as its own and keeps no frame alive for the
  // connection's life. `request` (an adapter of the caller's request, held by value) lives in the
  // session's frame. The ChatReq is not used.
  template <class Done, ChatUpgradeRequest Request>
  boost::asio::awaitable<Done> WebSocket(Request request, api::v1::common::ChatReq& req) const {
    return chat_session::Run<Done, Request>(std::move(request), ChatHub::Process());
  }

  // The same over a request that the caller keeps alive, with a given hub.
  static boost::asio::awaitable<void> Serve(websocket::UpgradeRequest& request, ChatHub& hub);
};

}  // namespace vesk::service
