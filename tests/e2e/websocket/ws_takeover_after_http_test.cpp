// A connection is taken over by the chat whatever the HTTP server did with it before: plain requests
// served on it first (also ones with a body, or sent in the same write as the handshake), and a
// handshake too large for the first read. The read buffer and the request's header are let go at the
// take-over, so each case is followed by a round trip on the chat connection.
#include <gtest/gtest.h>

#include "support/chat_server.h"
#include "support/ws_client.h"

namespace vesk::testing {
namespace {

// The connection is in the hub and answers: its own message comes back.
void ExpectRoundTrip(WsClient& c, const std::string& text) {
  c.Send(ClientFrame(kFin | 1, text));
  auto f = c.ReadFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->b0, 0x81);
  EXPECT_EQ(f->payload, text);
}

std::string PlainRequest(std::uint16_t port, std::string_view body = {}) {
  std::string r =
      std::string(body.empty() ? "GET" : "POST") + " /no-such-route HTTP/1.1\r\nHost: " + WsClient::Host(port) + "\r\n";
  if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + std::string(body);
}

TEST_F(ChatServerTest, AnUpgradeAfterAKeepAliveRequest) {
  WsClient c(port_);
  c.Send(PlainRequest(port_));
  auto plain = c.ReadResponse();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 404);
  ASSERT_TRUE(c.Upgrade(port_));
  EXPECT_EQ(c.pending(), "");
  ExpectRoundTrip(c, "after a plain request");
}

TEST_F(ChatServerTest, AHandshakeSentTogetherWithARequestWithABody) {
  WsClient c(port_);
  c.Send(PlainRequest(port_, "a body of its own") + HandshakeRequest(WsClient::Host(port_)));
  auto plain = c.ReadResponse();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 404);
  auto a = c.ReadResponse(/*with_body=*/false);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->head, k101);
  EXPECT_EQ(c.pending(), "");
  ExpectRoundTrip(c, "pipelined");
}

TEST_F(ChatServerTest, AHandshakeLargerThanOneRead) {
  WsClient c(port_);
  c.Send(HandshakeRequest(WsClient::Host(port_), {"X-Padding: " + std::string(3000, 'p')}));
  auto a = c.ReadResponse(/*with_body=*/false);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->head, k101);
  ExpectRoundTrip(c, "after a large handshake");
  ExpectRoundTrip(c, std::string(2000, 'm'));
}

TEST_F(ChatServerTest, DataAfterARequestAndAHandshakeClosesWithoutAnswer) {
  WsClient c(port_);
  c.Send(PlainRequest(port_, "body") + HandshakeRequest(WsClient::Host(port_)) + ClientFrame(kFin | 1, "too early"));
  auto plain = c.ReadResponse();
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 404);
  std::string rest;
  EXPECT_TRUE(c.ReadUntilClosed(&rest));
  EXPECT_EQ(rest, "");
  EXPECT_TRUE(WaitForLine("WebSocket upgrade failed: websocket: client sent data before handshake is complete"));
}

}  // namespace
}  // namespace vesk::testing
