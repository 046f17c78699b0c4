// Connection settings end to end: readTimeout, writeTimeout, idleTimeout and keepAlive. Every wait is
// bounded; a server that ignored a setting would keep the connection past the bound and fail the test.
#include <array>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/configured_server.h"

namespace vesk::testing {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;

const std::string kRequest = "GET /test/login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

using TimeoutTest = ConfiguredServerTest;

// Sends `first`, then one more byte of `trickle` every 50 ms, until the server closes the connection
// or the bytes run out (at most 10 s). True when the server closed it.
bool ClosedWhileTrickling(Client& c, const std::string& first, const std::string& trickle) {
  if (!c.Send(first)) return true;
  for (char byte : trickle) {
    bool closed = false;
    c.ReadFor(50ms, &closed);
    if (closed || !c.Send(std::string(1, byte))) return true;
  }
  return false;
}

TEST_F(TimeoutTest, ReadTimeoutCutsOffAClientThatTricklesItsHeaders) {
  Start("  readTimeout: 500ms\n");
  Client slow(port_);
  EXPECT_TRUE(
      ClosedWhileTrickling(slow, "GET /test/login HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", std::string(200, 'a')));
  // The server itself is unharmed.
  EXPECT_EQ(HttpRequest(port_, "GET", "/test/login").status, 200);
}

TEST_F(TimeoutTest, ReadTimeoutCutsOffAClientThatTricklesItsBody) {
  Start("  readTimeout: 500ms\n");
  Client slow(port_);
  EXPECT_TRUE(ClosedWhileTrickling(slow, "GET /test/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 300\r\n\r\n",
                                   std::string(200, 'a')));
}

// The second request's first byte ends the idle wait; from then on readTimeout, not idleTimeout, bounds
// the rest of its header and its body.
TEST_F(TimeoutTest, ReadTimeoutCutsOffTheTricklingHeadersOfAKeptAliveConnectionsNextRequest) {
  Start("  readTimeout: 500ms\n  idleTimeout: 60s\n");
  Client c(port_);
  ASSERT_TRUE(c.Send(kRequest));
  EXPECT_EQ(ParseResponse(c.ReadAnswer()).status, 200);
  EXPECT_TRUE(
      ClosedWhileTrickling(c, "GET /test/login HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", std::string(200, 'a')));
}

TEST_F(TimeoutTest, ReadTimeoutCutsOffTheTricklingBodyOfAKeptAliveConnectionsNextRequest) {
  Start("  readTimeout: 500ms\n  idleTimeout: 60s\n");
  Client c(port_);
  ASSERT_TRUE(c.Send(kRequest));
  EXPECT_EQ(ParseResponse(c.ReadAnswer()).status, 200);
  EXPECT_TRUE(ClosedWhileTrickling(c, "GET /test/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 300\r\n\r\n",
                                   std::string(200, 'a')));
}

TEST_F(TimeoutTest, ReadTimeoutCutsOffAConnectionThatNeverSendsARequest) {
  Start("  readTimeout: 300ms\n");
  Client silent(port_);
  bool closed = false;
  EXPECT_EQ(silent.ReadFor(10s, &closed), "");
  EXPECT_TRUE(closed);
}

TEST_F(TimeoutTest, WithTheDefaultReadTimeoutATricklingClientIsStillServed) {
  Start("");
  Client slow(port_);
  EXPECT_FALSE(
      ClosedWhileTrickling(slow, "GET /test/login HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ", std::string(20, 'a')));
  ASSERT_TRUE(slow.Send("\r\n\r\n"));
  EXPECT_EQ(ParseResponse(slow.ReadAnswer()).status, 200);
}

TEST_F(TimeoutTest, IdleTimeoutClosesAKeptAliveConnection) {
  Start("  idleTimeout: 300ms\n");
  Client c(port_);
  ASSERT_TRUE(c.Send(kRequest));
  HttpResponse r = ParseResponse(c.ReadAnswer());
  EXPECT_EQ(r.status, 200);
  EXPECT_FALSE(r.Header("Connection").has_value());
  bool closed = false;
  EXPECT_EQ(c.ReadFor(10s, &closed), "");
  EXPECT_TRUE(closed) << "the idle connection was kept open";
}

struct KeepAliveCase {
  std::string label;
  std::string node;
  bool kept;
};

class KeepAliveTest : public TimeoutTest, public ::testing::WithParamInterface<KeepAliveCase> {};

TEST_P(KeepAliveTest, ConnectionStaysOpenOnlyWhenKeepAliveIsOn) {
  Start(GetParam().node);
  Client c(port_);
  ASSERT_TRUE(c.Send(kRequest));
  HttpResponse first = ParseResponse(c.ReadAnswer());
  EXPECT_EQ(first.status, 200);
  if (GetParam().kept) {
    EXPECT_FALSE(first.Header("Connection").has_value()) << first.raw;
    ASSERT_TRUE(c.Send(kRequest));
    HttpResponse second = ParseResponse(c.ReadAnswer());
    EXPECT_EQ(second.status, 200) << second.raw;
  } else {
    EXPECT_EQ(first.Header("Connection"), "close") << first.raw;
    bool closed = false;
    EXPECT_EQ(c.ReadFor(10s, &closed), "");
    EXPECT_TRUE(closed);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, KeepAliveTest,
                         ::testing::Values(KeepAliveCase{"Default", "", true},
                                           KeepAliveCase{"True", "  keepAlive: true\n", true},
                                           KeepAliveCase{"False", "  keepAlive: false\n", false},
                                           KeepAliveCase{"OffText", "  keepAlive: \"off\"\n", false},
                                           KeepAliveCase{"ZeroNumber", "  KeepAlive: 0\n", false}),
                         [](const auto& param_info) { return param_info.param.label; });

// Pipelines logins without reading any answer, so the server's writes stall once the socket buffers
// are full. Each answer echoes an email of 100000 '<', written as 600000 bytes of escapes, so a few
// answers fill the buffers. With a write limit the server gives up on the stalled write and closes
// the connection; without one it would wait for the reader forever.
TEST_F(TimeoutTest, WriteTimeoutClosesAConnectionWhoseAnswersAreNotRead) {
  std::string email(100000, '<');
  AddUser(dir_.path() / "users.db", email, "pw");
  Start("  writeTimeout: 300ms\n  maxHeaderBytes: 1m\n");
  asio::io_context io;
  asio::ip::tcp::socket sock(io);
  sock.open(asio::ip::tcp::v4());
  sock.set_option(asio::socket_base::receive_buffer_size(4096));
  sock.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
  sock.non_blocking(true);

  std::string query;
  for (std::size_t i = 0; i < email.size(); ++i) query += "%3C";
  const std::string request = "GET /test/login?password=pw&email=" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const int kRequests = 30;
  std::string all;
  for (int i = 0; i < kRequests; ++i) all += request;

  // Send until everything is out or the server has stopped reading for a while.
  std::size_t sent_bytes = 0;
  bool peer_gone = false;
  auto last_progress = std::chrono::steady_clock::now();
  while (!peer_gone && sent_bytes < all.size() && std::chrono::steady_clock::now() - last_progress < 2s) {
    boost::system::error_code ec;
    std::size_t n = sock.write_some(asio::buffer(all.data() + sent_bytes, all.size() - sent_bytes), ec);
    sent_bytes += n;
    if (n > 0) last_progress = std::chrono::steady_clock::now();
    if (ec == asio::error::would_block) std::this_thread::sleep_for(5ms);
    else if (ec) peer_gone = true;
  }
  std::this_thread::sleep_for(1s);  // well past the write limit

  std::string answers;
  bool closed = false;
  auto deadline = std::chrono::steady_clock::now() + 20s;
  std::array<char, 65536> buf;
  while (!closed && std::chrono::steady_clock::now() < deadline) {
    boost::system::error_code ec;
    std::size_t n = sock.read_some(asio::buffer(buf), ec);
    if (ec == asio::error::would_block) std::this_thread::sleep_for(2ms);
    else if (ec) closed = true;
    else answers.append(buf.data(), n);
  }
  int answered = 0;
  for (std::size_t pos = 0; (pos = answers.find("HTTP/1.1 200", pos)) != std::string::npos; ++pos) ++answered;
  EXPECT_TRUE(closed) << "the stalled connection was kept open; answers read: " << answered;
  EXPECT_LT(answered, kRequests);
  // Other connections are served as before.
  EXPECT_EQ(HttpRequest(port_, "GET", "/test/login").status, 200);
}

}  // namespace
}  // namespace vesk::testing
