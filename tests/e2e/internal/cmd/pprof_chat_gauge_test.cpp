// The program offers the chat hub's count among its diagnostic routes: with `pprofEnabled` the binary
// lists GET /debug/pprof/chat in its route table and answers with the clients connected at the moment.
#include <gtest/gtest.h>

#include "support/configured_server.h"
#include "support/wait.h"
#include "support/ws_client.h"

namespace vesk::testing {
namespace {

using PprofChatGaugeTest = ConfiguredServerTest;

std::string ChatGauge(int port) { return HttpRequest(port, "GET", "/debug/pprof/chat").body; }

// Upgrades and waits until the hub holds the connection: its own probe message comes back.
void Join(WsClient& c, int port) {
  ASSERT_TRUE(c.Upgrade(port));
  c.Send(ClientFrame(kFin | 1, "joined"));
  auto f = c.ReadFrame();
  ASSERT_TRUE(f);
  ASSERT_EQ(f->payload, "joined");
}

TEST_F(PprofChatGaugeTest, CountsTheConnectedChatClients) {
  Start("  pprofEnabled: true\n");
  std::optional<RouteTable> table = WaitForRouteTable(*server_);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->Cell("/debug/pprof/chat", "HANDLER"), "vesk/http.PprofChat") << server_->Stdout();
  EXPECT_EQ(ChatGauge(port_), R"({"clients":0})");

  WsClient first(port_), second(port_);
  Join(first, port_);
  Join(second, port_);
  EXPECT_EQ(ChatGauge(port_), R"({"clients":2})");

  first.Send(ClientClose(1000));
  EXPECT_TRUE(first.ReadUntilClosed());
  EXPECT_TRUE(WaitFor([&] { return ChatGauge(port_) == R"({"clients":1})"; })) << ChatGauge(port_);
}

}  // namespace
}  // namespace vesk::testing
