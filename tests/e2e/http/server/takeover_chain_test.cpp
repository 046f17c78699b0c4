// A chat take-over and the request's middleware chain. When every middleware the chat's handler runs
// under is quiet after a take-over, the plain TCP connection leaves the request: the chain ends at the
// take-over and the chat goes on without it. A middleware that may act after a take-over keeps the
// chain until the chat connection ends, and its remaining step runs then, as for any handler.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <gtest/gtest.h>

#include "http/request.h"
#include "http/response/envelope.h"
#include "http/routing/route_group.h"
#include "internal/controller/websocket_controller.h"
#include "support/in_process_server.h"
#include "support/wait.h"
#include "support/ws_client.h"

namespace vesk::testing {
namespace {

constexpr std::string_view kPath = "/custom/Websocket";

// A server with the program's routes and a chat route of the test's own, under a middleware that
// counts how often the step after its "next" has run.
std::uint16_t StartChatUnder(http::AfterTakeOver mode, std::atomic<int>& after_steps) {
  http::Server* server = StartInProcessServer("takeover-chain", [&](http::Server& s) {
    s.Group("/custom", [&](http::RouteGroup& g) {
      g.Middleware(
          "test/counting",
          [&after_steps](http::Request& r) -> boost::asio::awaitable<void> {
            co_await r.Next();
            after_steps.fetch_add(1);
          },
          mode);
      g.Middleware(std::string(http::kEnvelopeMiddlewareName), http::MiddlewareHandlerResponse,
                   http::AfterTakeOver::Quiet);
      g.Bind(std::make_shared<controller::WebsocketController>());
    });
  });
  EXPECT_NE(server, nullptr);
  return server ? static_cast<std::uint16_t>(server->ports().front()) : 0;
}

bool UpgradeAt(WsClient& c, std::uint16_t port) {
  if (!c.Send(HandshakeRequest(WsClient::Host(port), {}, kPath))) return false;
  auto answer = c.ReadResponse(/*with_body=*/false);
  return answer && answer->status == 101;
}

void ExpectRoundTrip(WsClient& c, const std::string& text) {
  ASSERT_TRUE(c.Send(ClientFrame(kFin | 1, text)));
  auto f = c.ReadFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->payload, text);
}

bool WaitForCount(const std::atomic<int>& n, int want) {
  return WaitFor([&] { return n.load() == want; }, std::chrono::seconds(5));
}

TEST(TakeOverChain, AQuietChainEndsAtTheTakeOverAndTheChatGoesOn) {
  std::atomic<int> after_steps{0};
  const std::uint16_t port = StartChatUnder(http::AfterTakeOver::Quiet, after_steps);
  ASSERT_NE(port, 0);
  WsClient c(port);
  ASSERT_TRUE(UpgradeAt(c, port));
  // The chain has ended while the chat connection is still open...
  EXPECT_TRUE(WaitForCount(after_steps, 1));
  // ...and the chat serves on without it, on the connection the request had.
  ExpectRoundTrip(c, "after the chain ended");
  ExpectRoundTrip(c, std::string(3000, 'x'));
  ASSERT_TRUE(c.Send(ClientClose(1000)));
  auto close = c.ReadFrame();
  ASSERT_TRUE(close);
  EXPECT_EQ(close->opcode, 8);
  EXPECT_TRUE(c.ReadUntilClosed());
  EXPECT_EQ(after_steps.load(), 1);
}

TEST(TakeOverChain, AChainThatMayActAfterwardsLastsAsLongAsTheChat) {
  std::atomic<int> after_steps{0};
  const std::uint16_t port = StartChatUnder(http::AfterTakeOver::MayAct, after_steps);
  ASSERT_NE(port, 0);
  WsClient c(port);
  ASSERT_TRUE(UpgradeAt(c, port));
  ExpectRoundTrip(c, "while the chain waits");
  EXPECT_EQ(after_steps.load(), 0);
  ASSERT_TRUE(c.Send(ClientClose(1000)));
  EXPECT_TRUE(c.ReadUntilClosed());
  // The middleware's step after "next" runs once the chat connection has ended.
  EXPECT_TRUE(WaitForCount(after_steps, 1));
}

}  // namespace
}  // namespace vesk::testing
