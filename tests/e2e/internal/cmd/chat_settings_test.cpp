// The chat node of the configuration file, end to end: each setting reaches the chat of the real
// program (the page and its route, pings, the message size, the connection bound, the write limit).
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "internal/page/chat_page.h"
#include "support/chat_server.h"
#include "support/configured_server.h"
#include "support/wait.h"
#include "support/ws_client.h"

namespace vesk::testing {
namespace {

using namespace std::chrono_literals;

class ChatSettingsTest : public ConfiguredServerTest {
 protected:
  bool WaitForLine(const std::string& text, std::chrono::milliseconds limit = 10s) {
    return WaitFor([&] { return CountChatLines(server_->Stderr(), text) >= 1; }, limit);
  }
  std::unique_ptr<WsClient> Join() {
    auto c = std::make_unique<WsClient>(port_);
    EXPECT_TRUE(c->Upgrade(port_));
    return c;
  }
};

TEST_F(ChatSettingsTest, ThePageIsServedAtItsPathAndListed) {
  Start("chat:\n  pagePath: /chat\n");
  auto table = WaitForRouteTable(*server_);
  ASSERT_TRUE(table) << server_->Stdout();
  EXPECT_EQ(table->Cell("/chat", "METHOD"), "GET");
  EXPECT_EQ(table->Cell("/chat", "HANDLER"), page::kChatPageHandler);
  EXPECT_EQ(table->Cell("/chat", "MIDDLEWARE"), "");

  HttpResponse r = HttpRequest(port_, "GET", "/chat");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(r.body, page::ChatPageHtml());
  EXPECT_NE(r.body.find("new WebSocket("), std::string::npos);
}

TEST_F(ChatSettingsTest, ASilentClientIsPingedThenEnded) {
  Start("chat:\n  pingInterval: 100ms\n  pongTimeout: 200ms\n");
  auto quiet = Join();
  auto ping = quiet->ReadFrame();
  ASSERT_TRUE(ping);
  EXPECT_EQ(ping->b0, 0x89);
  EXPECT_EQ(ping->payload, "");
  EXPECT_TRUE(quiet->ReadUntilClosed());  // no close frame: the connection just ends
  ASSERT_TRUE(WaitForLine("Ping unanswered: websocket: no pong within 200ms")) << server_->Stderr();
  EXPECT_EQ(server_->Stderr().find("Error reading message:"), std::string::npos);
}

TEST_F(ChatSettingsTest, AMessageOverTheSizeBoundIsRefused) {
  Start("chat:\n  maxMessageSize: 16\n");
  auto c = Join();
  c->Send(ClientFrame(kFin | 1, std::string(17, 'x')));
  auto close = c->ReadFrame();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->b0, 0x88);
  EXPECT_EQ(close->payload, std::string("\x03\xf1", 2));
  EXPECT_TRUE(WaitForLine("Error reading message: websocket: read limit exceeded")) << server_->Stderr();
}

TEST_F(ChatSettingsTest, OverTheConnectionBoundTheUpgradeGets503) {
  Start("chat:\n  maxConnections: 2\n");
  auto a = Join();
  auto b = Join();
  WsClient c(port_);
  c.Send(HandshakeRequest(Client::Host(port_)));
  auto refused = c.ReadResponse();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 503);
  EXPECT_EQ(refused->body, "Service Unavailable\n");
  EXPECT_TRUE(WaitForLine("WebSocket upgrade failed: websocket: too many connections"));
  // A place given back is free for the next client.
  a->Drop();
  ASSERT_TRUE(WaitForLine("Error reading message: websocket: close 1006 (abnormal closure): unexpected EOF"));
  auto d = Join();
  d->Send(ClientFrame(kFin | 1, "in"));
  auto echo = d->ReadFrame();
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->payload, "in");
}

TEST_F(ChatSettingsTest, AClientThatStopsReadingIsDroppedAfterTheWriteTimeout) {
  Start("chat:\n  writeTimeout: 300ms\n");
  auto sender = Join();
  WsClient stalled(port_);
  stalled.SetReceiveBuffer(4096);
  ASSERT_TRUE(stalled.Upgrade(port_));
  // Enough bytes to fill every buffer between the server and the stalled client, a message at a time;
  // the sender reads its own copies.
  const auto start = std::chrono::steady_clock::now();
  const std::string line = "Error writing message: websocket: write timeout";
  for (int i = 0; i < 12 && CountChatLines(server_->Stderr(), line) == 0; ++i) {
    const std::string text(900000, static_cast<char>('a' + i));
    ASSERT_TRUE(sender->Send(ClientFrame(kFin | 1, text)));
    auto own = sender->ReadFrame();
    ASSERT_TRUE(own) << i;
    ASSERT_EQ(own->payload.size(), text.size());
  }
  ASSERT_TRUE(WaitForLine(line, 3s)) << server_->Stderr();
  // Well before the default of 10 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
}

}  // namespace
}  // namespace vesk::testing
