// A graceful shutdown of an in-process server with two listeners: each listener waits for its own
// requests, all of them at once, so only the one with a request still in progress reports the deadline,
// while the idle kept-alive connection of the other is closed at once.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "http/routing/route_group.h"
#include "http/server/server.h"
#include "support/configured_server.h"

namespace vesk::testing {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

TEST(ListenerShutdown, OnlyTheListenerWithARequestLeftReportsTheDeadline) {
  auto* server = new http::Server("default");  // left allocated: its threads outlive the test
  server->settings().address = "127.0.0.1:0,127.0.0.1:0";
  server->settings().dump_router_map = false;
  server->settings().graceful_shutdown_timeout = 1;
  server->Group("/probe", [](http::RouteGroup& g) {
    g.BindFunc("GET", "/quick", "probe/quick", [](http::Request& r) -> asio::awaitable<void> {
      r.Write("quick");
      co_return;
    });
  });
  ASSERT_EQ(server->Start(), nullptr);
  std::vector<unsigned short> ports = server->ports();
  ASSERT_EQ(ports.size(), 2u);

  // The first listener holds an idle kept-alive connection, the second a request whose body is on its way.
  Client idle(ports[0]);
  ASSERT_TRUE(idle.Send("GET /probe/quick HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_NE(idle.ReadAnswer().find("HTTP/1.1 200 OK"), std::string::npos);
  Client busy(ports[1]);
  ASSERT_TRUE(busy.Send("GET /probe/quick HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nx"));
  std::this_thread::sleep_for(100ms);  // the request has reached the server

  ::testing::internal::CaptureStdout();
  server->Shutdown("interrupt");
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(out, "shutdown error: context deadline exceeded\n"), 1u) << out;
  bool closed = false;
  idle.ReadFor(5s, &closed);
  EXPECT_TRUE(closed);

  // The request left over is still served once its body is in, and closes its connection.
  ASSERT_TRUE(busy.Send("=1"));
  std::string answer = busy.ReadAnswer();
  EXPECT_NE(answer.find("HTTP/1.1 200 OK"), std::string::npos) << answer;
  EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
  server->Wait();
}

}  // namespace
}  // namespace vesk::testing
