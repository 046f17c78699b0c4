// The HTTP layer's request seen through what the WebSocket upgrade needs of it: the header, a direct
// write for the refusal, and the take-over of the connection (its stream and the bytes read past the
// request).
#pragma once

#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "http/request.h"
#include "net/request_head.h"
#include "websocket/upgrade.h"

namespace vesk::controller {

class HttpUpgradeRequest final : public websocket::UpgradeRequest {
 public:
  explicit HttpUpgradeRequest(http::Request& r) : r_(&r) {}

  const net::RequestHead& header() const override { return r_->header(); }
  boost::asio::awaitable<boost::system::error_code> WriteDirect(std::string bytes) override {
    return r_->WriteDirect(std::move(bytes));
  }
  TakeOver Hijack() override {
    http::Request::TakeOver t = r_->Hijack();
    return TakeOver{t.stream, t.buffered_bytes, std::move(t.err)};
  }

 private:
  http::Request* r_;  // the request outlives the chat session that holds this
};

}  // namespace vesk::controller
