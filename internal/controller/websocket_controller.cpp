#include "internal/controller/websocket_controller.h"

#include "http/bind_request.h"
#include "http/envelope.h"
#include "json/value.h"

namespace vesk::controller {

boost::asio::awaitable<http::Result<api::v1::common::LoginRes>> WebsocketController::Websocket(Context& ctx,
                                                                                       api::v1::common::ChatReq& req) {
  http::Request* r = http::RequestFrom(ctx);
  if (r == nullptr) co_return http::Result<api::v1::common::LoginRes>{nullptr, errors::New("websocket: no current request")};
  if (errors::ErrorPtr err = http::BindAndValidate(*r, req)) {
    http::WriteJsonExit(*r, json::Value(json::Object{{"error", json::Value(err->text())}}));
  }
  service::WebsocketService service;
  co_await service.WebSocket(*r, req);
  co_return http::Result<api::v1::common::LoginRes>{};
}

}  // namespace vesk::controller
