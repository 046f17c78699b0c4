// Long header lines on a real in-process server: the header limit is the whole block's, so one line may
// take all of it (past the 64 KiB a line once could hold), every reader of the request's header sees
// the line's value, a WebSocket upgrade carrying such a line is taken over, and a block over the limit
// still gets 431.
#include <gtest/gtest.h>

#include "http/response/envelope.h"
#include "http/routing/route_group.h"
#include "http/server/server.h"
#include "internal/controller/auth_controller.h"
#include "internal/controller/websocket_controller.h"
#include "support/configured_server.h"

namespace vesk::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kOneMiB = 1 << 20;

class LongHeaderTest : public ::testing::Test {
 protected:
  // One server per header setting, kept for the rest of the suite.
  static int PortFor(std::int64_t max_header_bytes) {
    auto& server = servers_[max_header_bytes];
    if (!server) {
      server = new http::Server("long-header-" + std::to_string(max_header_bytes));
      server->settings().address = "127.0.0.1:0";
      server->settings().dump_router_map = false;
      server->settings().max_header_bytes = max_header_bytes;
      server->Group("/test", [&](http::RouteGroup& g) {
        g.Middleware(std::string(http::kEnvelopeMiddlewareName), http::MiddlewareHandlerResponse);
        g.Bind(std::make_shared<controller::LoginController>(server->workers()));
      });
      server->Group("/websocket", [](http::RouteGroup& g) {
        g.Middleware(std::string(http::kEnvelopeMiddlewareName), http::MiddlewareHandlerResponse);
        g.Bind(std::make_shared<controller::WebsocketController>());
      });
      server->Group("/probe", [](http::RouteGroup& g) {
        // Answers the size and the first and last bytes of the X-Long value the handler reads.
        g.BindFunc("GET", "/header", "probe header", [](http::Request& r) -> boost::asio::awaitable<void> {
          std::string_view v = r.header_value("X-Long");
          r.Write(std::to_string(v.size()) + (v.empty() ? "" : " " + std::string(1, v.front()) + v.back()));
          co_return;
        });
      });
      EXPECT_EQ(server->Start(), nullptr);
    }
    return server->ports().empty() ? 0 : server->ports().front();
  }

  static void TearDownTestSuite() {
    for (auto& [limit, server] : servers_) {
      server->Shutdown("interrupt");
      server->Wait();
      // Left allocated: its threads may still be finishing connections.
    }
    servers_.clear();  // the next suite starts its own
  }

  static inline std::map<std::int64_t, http::Server*> servers_;
};

// "b...be" of `size` bytes: its ends tell that the whole value arrived.
std::string Value(std::size_t size) { return "b" + std::string(size - 2, 'x') + "e"; }

struct LineCase {
  std::string label;
  std::int64_t max_header_bytes;
  std::size_t value_size;
  int status;
  friend std::ostream& operator<<(std::ostream& os, const LineCase& c) { return os << c.label; }
};

class LongLineTest : public LongHeaderTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LongLineTest, OneLineIsReadWhenTheBlockFitsTheLimit) {
  const LineCase& c = GetParam();
  int port = PortFor(c.max_header_bytes);
  ASSERT_GT(port, 0);
  Client client(port);
  ASSERT_TRUE(
      client.Send("GET /probe/header HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Long: " + Value(c.value_size) + "\r\n\r\n"));
  bool closed = false;
  HttpResponse r = ParseResponse(c.status == 200 ? client.ReadAnswer() : client.ReadFor(10s, &closed));
  EXPECT_EQ(r.status, c.status) << r.raw.substr(0, 300);
  if (c.status == 200) {
    EXPECT_EQ(r.body, std::to_string(c.value_size) + " be");
    // Still open: the next request on it is answered.
    ASSERT_TRUE(client.Send("GET /probe/header HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(ParseResponse(client.ReadAnswer()).body, "0");
  } else {
    EXPECT_EQ(r.body, "Request Header Fields Too Large");
    EXPECT_EQ(r.Header("Connection"), "close");
    EXPECT_TRUE(closed);
  }
}

// The block: "GET /probe/header HTTP/1.1\r\n" (28) + "Host: 127.0.0.1\r\n" (17) + "X-Long: " (8) + value + "\r\n\r\n".
constexpr std::size_t kAroundTheValue = 28 + 17 + 8 + 4;

INSTANTIATE_TEST_SUITE_P(
    Cases, LongLineTest,
    ::testing::Values(LineCase{"HundredThousandBytes", kOneMiB, 100000, 200},
                      LineCase{"JustOver64KiB", kOneMiB, 65536, 200},
                      LineCase{"WholeLimit", kOneMiB, kOneMiB + 4096 - kAroundTheValue, 200},
                      LineCase{"OneByteOverTheLimit", kOneMiB, kOneMiB + 4096 - kAroundTheValue + 1, 431},
                      LineCase{"DefaultLimitWhole", 10240, 10240 + 4096 - kAroundTheValue, 200},
                      LineCase{"DefaultLimitOver", 10240, 10240 + 4096 - kAroundTheValue + 1, 431}),
    [](const auto& param_info) { return param_info.param.label; });

TEST_F(LongHeaderTest, UpgradeWithALongLineIsTakenOver) {
  int port = PortFor(kOneMiB);
  ASSERT_GT(port, 0);
  Client client(port);
  ASSERT_TRUE(client.Send("GET /websocket/Websocket HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nCookie: " + Value(100000) +
                          "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"));
  std::string head;
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       head.find("\r\n\r\n") == std::string::npos && std::chrono::steady_clock::now() < deadline;) {
    head += client.ReadFor(50ms);
  }
  EXPECT_EQ(head,
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

}  // namespace
}  // namespace vesk::testing
