// The controller of the route group "/websocket": GET /websocket/Websocket, the chat.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "api/v1/common/chat.h"
#include "api/v1/common/login.h"
#include "ctx/context.h"
#include "http/routing/controller.h"
#include "http/request.h"
#include "internal/service/websocket_service.h"

namespace vesk::controller {

struct WebsocketController {
  // Never filled in: the service holds no state.
  service::WebsocketService* WebsocketService = nullptr;

  // Serves the chat connection of the current request until it ends; gives no result record.
  boost::asio::awaitable<http::Result<api::v1::common::LoginRes>> Websocket(Context& ctx,
                                                                            api::v1::common::ChatReq& req);
};

}  // namespace vesk::controller

template <>
struct vesk::http::controller<vesk::controller::WebsocketController> {
  static constexpr std::string_view name = "WebsocketController";
  static constexpr std::string_view package = "vesk/internal/controller";
  static constexpr auto methods =
      std::make_tuple(method("Websocket", &vesk::controller::WebsocketController::Websocket));
};
