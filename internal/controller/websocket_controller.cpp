#include "internal/controller/websocket_controller.h"

#include <string>
#include <utility>

#include <boost/system/error_code.hpp>

#include "http/bind/bind_request.h"
#include "http/response/envelope.h"
#include "json/value.h"
#include "net/request_head.h"
#include "websocket/upgrade.h"

namespace vesk::controller {

namespace {

using api::v1::common::LoginRes;

// The HTTP request seen through what the WebSocket upgrade needs of it: the header, a direct write for
// the refusal, and the take-over of the connection (its stream and the bytes read past the request).
class HttpUpgradeRequest final : public websocket::UpgradeRequest {
 public:
  explicit HttpUpgradeRequest(http::Request& r) : r_(&r) {}

  const net::RequestHead& header() const override { return r_->header(); }
  boost::asio::awaitable<boost::system::error_code> WriteDirect(std::string bytes) override {
    return r_->WriteDirect(std::move(bytes));
  }
  TakeOver Hijack() override {
    http::Request::TakeOver t = r_->Hijack();
    return TakeOver{
        .stream = t.stream, .owned = std::move(t.owned), .buffered_bytes = t.buffered_bytes, .err = std::move(t.err)};
  }

 private:
  http::Request* r_;  // outlives the chat session, which holds this adapter
};

boost::asio::awaitable<http::Result<LoginRes>> NoCurrentRequest() {
  co_return http::Result<LoginRes>{nullptr, errors::New("websocket: no current request")};
}

}  // namespace

// Not a coroutine: after its checks it hands back the chat session's awaitable, so that no frame of its
// own stays alive for the connection's life. The session's frame holds the adapter.
boost::asio::awaitable<http::Result<LoginRes>> WebsocketController::Websocket(Context& ctx,
                                                                              api::v1::common::ChatReq& req) {
  http::Request* r = http::RequestFrom(ctx);
  if (r == nullptr) return NoCurrentRequest();
  if (errors::ErrorPtr err = http::BindAndValidate(*r, req)) {
    http::WriteJsonExit(*r, json::Value(json::Object{{"error", json::Value(err->text())}}));
  }
  return service::WebsocketService{}.WebSocket<http::Result<LoginRes>>(HttpUpgradeRequest(*r), req);
}

}  // namespace vesk::controller
