#include "internal/controller/websocket_controller.h"

#include "http/bind/bind_request.h"
#include "http/response/envelope.h"
#include "internal/controller/http_upgrade_request.h"
#include "json/value.h"

namespace vesk::controller {

namespace {

boost::asio::awaitable<http::Result<api::v1::common::LoginRes>> NoCurrentRequest() {
  co_return http::Result<api::v1::common::LoginRes>{nullptr, errors::New("websocket: no current request")};
}

}  // namespace

// Not a coroutine: after its checks it hands back the chat session's awaitable, so that no frame of its
// own stays alive for the connection's life.
boost::asio::awaitable<http::Result<api::v1::common::LoginRes>> WebsocketController::Websocket(Context& ctx,
                                                                                       api::v1::common::ChatReq& req) {
  http::Request* r = http::RequestFrom(ctx);
  if (r == nullptr) return NoCurrentRequest();
  if (errors::ErrorPtr err = http::BindAndValidate(*r, req)) {
    http::WriteJsonExit(*r, json::Value(json::Object{{"error", json::Value(err->text())}}));
  }
  // The session's own frame holds the adapter: this function only forwards.
  return service::WebsocketService{}.WebSocket<http::Result<api::v1::common::LoginRes>>(HttpUpgradeRequest(*r), req);
}

}  // namespace vesk::controller
