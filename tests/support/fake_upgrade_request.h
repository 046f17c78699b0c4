// The HTTP layer's side of a WebSocket upgrade, without a server: a valid upgrade request header and a
// request that hands over a stream of the test's choosing.
#pragma once

#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>

#include "net/stream.h"
#include "websocket/upgrade.h"

namespace vesk::testing {

namespace asio = boost::asio;
using boost::system::error_code;

using Header = net::RequestHead;

// A valid upgrade request header; tests change or remove fields from it.
inline Header UpgradeHeader() {
  Header h;
  h.method(boost::beast::http::verb::get);
  h.target("/websocket/Websocket");
  h.version(11);
  h.set("Host", "127.0.0.1:8199");
  h.set("Connection", "Upgrade");
  h.set("Upgrade", "websocket");
  h.set("Sec-WebSocket-Version", "13");
  h.set("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==");
  return h;
}

// The HTTP layer's request as the upgrade sees it.
class FakeUpgradeRequest final : public websocket::UpgradeRequest {
 public:
  FakeUpgradeRequest(Header header, net::Stream* stream) : header_(std::move(header)), stream_(stream) {}

  const Header& header() const override { return header_; }
  asio::awaitable<error_code> WriteDirect(std::string bytes) override {
    direct += bytes;
    co_return error_code{};
  }
  TakeOver Hijack() override {
    ++hijack_calls;
    if (hijack_error) return TakeOver{.stream = nullptr, .buffered_bytes = 0, .err = hijack_error};
    return TakeOver{.stream = stream_, .buffered_bytes = buffered_bytes, .err = nullptr};
  }

  std::string direct;  // what was written past the response buffer
  int hijack_calls = 0;
  std::size_t buffered_bytes = 0;
  errors::ErrorPtr hijack_error;

 private:
  Header header_;
  net::Stream* stream_;
};

}  // namespace vesk::testing
