// Each I/O thread runs its own context and accepted connections go to each in turn: connections reach
// every thread, and a graceful shutdown started from another thread closes the idle connections of every
// context at once while a busy one is still answered.
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "http/routing/route_group.h"
#include "http/server/server.h"
#include "platform/cpu.h"
#include "support/http_client.h"

namespace vesk::testing {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A request for `path` that keeps the connection open.
std::string Get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

std::string body_of(const std::string& answer) {
  auto at = answer.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

TEST(IoThreads, ConnectionsReachEveryThreadAndShutdownClosesThemAll) {
  auto* server = new http::Server("default");  // left allocated: its threads outlive the test
  server->settings().address = "127.0.0.1:0";
  server->settings().dump_router_map = false;
  std::atomic<bool> slow_started{false};
  server->Group("/probe", [&](http::RouteGroup& g) {
    g.BindFunc("GET", "/thread", "probe/thread", [](http::Request& r) -> asio::awaitable<void> {
      r.Write(std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())));
      co_return;
    });
    g.BindFunc("GET", "/slow", "probe/slow", [&slow_started](http::Request& r) -> asio::awaitable<void> {
      slow_started = true;
      asio::steady_timer t(co_await asio::this_coro::executor, 500ms);
      co_await t.async_wait(asio::use_awaitable);
      r.Write("slow done");
    });
  });
  ASSERT_EQ(server->Start(), nullptr);
  int port = server->ports().front();

  const unsigned threads = platform::UsableCpuCount();
  std::vector<std::unique_ptr<Client>> idle;
  std::set<std::string> serving_threads;
  for (unsigned i = 0; i < 2 * threads; ++i) {
    idle.push_back(std::make_unique<Client>(port));
    ASSERT_TRUE(idle.back()->Send(Get("/probe/thread")));
    std::string answer = idle.back()->ReadAnswer();
    ASSERT_NE(answer.find("HTTP/1.1 200 OK"), std::string::npos) << answer;
    serving_threads.insert(body_of(answer));
  }
  EXPECT_EQ(serving_threads.size(), threads);

  Client busy(port);
  ASSERT_TRUE(busy.Send(Get("/probe/slow")));
  for (int i = 0; i < 500 && !slow_started; ++i) std::this_thread::sleep_for(2ms);
  ASSERT_TRUE(slow_started);

  std::atomic<bool> shutdown_returned{false};
  std::thread stopper([&] {
    server->Shutdown("interrupt");
    shutdown_returned = true;
  });
  // Every idle connection, whichever context it lives on, is closed while the slow request still runs.
  auto started = std::chrono::steady_clock::now();
  for (auto& c : idle) EXPECT_TRUE(c->ClosedByServer());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 450ms);
  std::string answer = busy.ReadAnswer();
  EXPECT_EQ(body_of(answer), "slow done") << answer;
  EXPECT_NE(answer.find("Connection: close\r\n"), std::string::npos) << answer;
  EXPECT_TRUE(busy.ClosedByServer());
  stopper.join();
  EXPECT_TRUE(shutdown_returned);
  server->Wait();
}

}  // namespace
}  // namespace vesk::testing
