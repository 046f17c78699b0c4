// Each I/O thread runs its own context and accepted connections go to each in turn: connections reach
// every thread, and a graceful shutdown started from another thread closes the idle connections of every
// context at once while a busy one is still answered.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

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

#include "http/server/server.h"
#include "platform/cpu.h"

namespace vesk::testing {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A blocking client socket on 127.0.0.1 whose reads give up after five seconds.
class Client {
 public:
  explicit Client(int port) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    timeval tv{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { close(fd_); }
  bool connected() const { return connected_; }

  void Send(const std::string& path) {
    std::string req = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(send(fd_, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
  }
  // One whole answer (its body is short and ends the read), or what came before the connection ended.
  std::string ReadAnswer() {
    std::string out;
    char buf[4096];
    while (out.find("\r\n\r\n") == std::string::npos || !body_complete(out)) {
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }
  // True when the server closes the connection (end of stream) before the read times out.
  bool ClosedByServer() {
    char c;
    return recv(fd_, &c, 1, 0) == 0;
  }

 private:
  static bool body_complete(const std::string& out) {
    auto head_end = out.find("\r\n\r\n");
    auto at = out.find("Content-Length: ");
    if (at == std::string::npos || at > head_end) return true;
    std::size_t length = std::stoul(out.substr(at + 16));
    return out.size() >= head_end + 4 + length;
  }
  int fd_;
  bool connected_ = false;
};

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
    ASSERT_TRUE(idle.back()->connected());
    idle.back()->Send("/probe/thread");
    std::string answer = idle.back()->ReadAnswer();
    ASSERT_NE(answer.find("HTTP/1.1 200 OK"), std::string::npos) << answer;
    serving_threads.insert(body_of(answer));
  }
  EXPECT_EQ(serving_threads.size(), threads);

  Client busy(port);
  ASSERT_TRUE(busy.connected());
  busy.Send("/probe/slow");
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
