// Frame writes over real TCP sockets on 127.0.0.1: the write begun on the caller's thread, its
// continuation on the connection's executor when the socket is full, the error texts of a broken
// connection, and the chat hub's fan-out with a client that stops reading and one that pings while
// messages arrive.
#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "internal/service/websocket_service.h"
#include "net/beast_stream.h"
#include "support/chat_hub_access.h"
#include "support/chat_server.h"
#include "support/error_text.h"
#include "support/fake_stream.h"
#include "support/fake_upgrade_request.h"
#include "support/stderr_capture.h"
#include "support/wait.h"
#include "support/ws_client.h"
#include "websocket/error_texts.h"

namespace vesk::testing {
namespace {

namespace ip = boost::asio::ip;
using Texts = std::vector<std::string>;
using Attempt = websocket::Conn::FrameAttempt;

// Shrinks the kernel's send buffer of a server socket, so that a client that does not read fills it soon.
void SmallSendBuffer(net::TcpStream& tcp) {
  boost::system::error_code ignored;
  tcp.socket().set_option(boost::asio::socket_base::send_buffer_size(4096), ignored);
}

// The server side of connections accepted on 127.0.0.1, each on its own strand of a threaded io_context.
class Sockets {
 public:
  explicit Sockets(int threads = 2) : work_(io_.get_executor()), acceptor_(io_, {ip::make_address("127.0.0.1"), 0}) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~Sockets() {
    work_.reset();
    for (auto& t : threads_) t.join();
  }

  struct Server {
    explicit Server(ip::tcp::socket s) : tcp(std::move(s)), ref(tcp), req(UpgradeHeader(), &ref) {}
    net::TcpStream tcp;
    net::StreamRef<net::TcpStream> ref;
    FakeUpgradeRequest req;
    std::atomic<bool> finished{false};
  };

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  asio::io_context& io() { return io_; }

  // Connects a client and accepts it; the client's reads wait at most `read_timeout_ms`.
  std::pair<std::unique_ptr<WsClient>, Server*> Accept(int read_timeout_ms = 10000) {
    auto client = std::make_unique<WsClient>(port(), std::chrono::milliseconds(read_timeout_ms));
    ip::tcp::socket s(asio::make_strand(io_));
    acceptor_.accept(s);
    servers_.push_back(std::make_unique<Server>(std::move(s)));
    return {std::move(client), servers_.back().get()};
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  ip::tcp::acceptor acceptor_;
  std::vector<std::unique_ptr<Server>> servers_;
  std::vector<std::thread> threads_;
};

// Runs `fn` (returning an awaitable) on `ex` and waits for its result.
template <class T, class Fn>
T Await(asio::any_io_executor ex, Fn fn) {
  std::promise<T> p;
  auto f = p.get_future();
  asio::co_spawn(
      ex, [&]() -> asio::awaitable<void> { p.set_value(co_await fn()); }, asio::detached);
  if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the coroutine did not end";
    std::abort();
  }
  return f.get();
}

std::string Pattern(std::size_t n, char seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
  return s;
}

TEST(SocketWrite, AFrameGoesOutAtOnceFromAnyThreadWhenTheSocketTakesIt) {
  Sockets sockets;
  auto [client, server] = sockets.Accept();
  websocket::Conn conn(server->ref);
  for (std::size_t size : {std::size_t{5}, std::size_t{600}, std::size_t{70000}}) {
    const websocket::PreparedFrame frame = websocket::PrepareText(Pattern(size, 'a'));
    Attempt a = conn.TryWriteFrame(frame, websocket::Conn::Clock::now() + std::chrono::seconds(5));
    if (size > 600 && a.state == Attempt::State::Unfinished) {
      // A fresh socket may not take that much at once; the rest then goes on the executor.
      errors::ErrorPtr err = Await<errors::ErrorPtr>(
          server->tcp.get_executor(),
          [&]() -> asio::awaitable<errors::ErrorPtr> { co_return co_await conn.FinishFrame(frame, a); });
      EXPECT_EQ(err, nullptr) << ErrText(err);
    } else {
      ASSERT_EQ(a.state, Attempt::State::Written) << size;
    }
    auto f = client->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->b0, 0x81);
    EXPECT_EQ(f->header_size, size <= 125 ? 2u : size <= 0xffff ? 4u : 10u);
    EXPECT_EQ(f->payload, Pattern(size, 'a'));
  }
  EXPECT_TRUE(client->pending().empty());
}

TEST(SocketWrite, AWriteTheSocketCannotTakeIsFinishedOnTheExecutorWithTheLockHeld) {
  Sockets sockets;
  auto [client, server] = sockets.Accept();
  SmallSendBuffer(server->tcp);
  client->SetReceiveBuffer(65536);
  websocket::Conn conn(server->ref);
  const auto deadline = websocket::Conn::Clock::now() + std::chrono::seconds(20);

  // The client does not read: frames go out at once until the socket is full.
  std::vector<websocket::PreparedFrame> frames;
  Attempt stuck;
  for (int i = 0; i < 1000; ++i) {
    frames.push_back(websocket::PrepareText(Pattern(50000, static_cast<char>('A' + i % 26))));
    stuck = conn.TryWriteFrame(frames.back(), deadline);
    ASSERT_NE(stuck.state, Attempt::State::Failed) << ErrText(stuck.err);
    if (stuck.state == Attempt::State::Unfinished) break;
  }
  ASSERT_EQ(stuck.state, Attempt::State::Unfinished);
  EXPECT_TRUE(stuck.locked);
  EXPECT_LT(stuck.sent, frames.back().header_size + 50000);

  // Meanwhile the next write finds the lock taken and is left to the executor as a whole.
  const websocket::PreparedFrame after = websocket::PrepareText("after");
  Attempt queued = conn.TryWriteFrame(after, deadline);
  ASSERT_EQ(queued.state, Attempt::State::Unfinished);
  EXPECT_FALSE(queued.locked);
  EXPECT_EQ(queued.sent, 0u);

  std::atomic<int> ended{0};
  errors::ErrorPtr first_err, second_err;
  asio::co_spawn(
      server->tcp.get_executor(),
      [&]() -> asio::awaitable<void> {
        first_err = co_await conn.FinishFrame(frames.back(), stuck);
        ++ended;
      },
      asio::detached);
  asio::co_spawn(
      server->tcp.get_executor(),
      [&]() -> asio::awaitable<void> {
        second_err = co_await conn.FinishFrame(after, queued);
        ++ended;
      },
      asio::detached);

  // Every frame arrives whole and in order once the client reads.
  for (const auto& f : frames) {
    auto got = client->ReadFrame();
    ASSERT_TRUE(got);
    ASSERT_EQ(got->payload, *f.payload);
  }
  auto last = client->ReadFrame();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->payload, "after");
  ASSERT_TRUE(WaitFor([&] { return ended.load() == 2; }));
  EXPECT_EQ(first_err, nullptr) << ErrText(first_err);
  EXPECT_EQ(second_err, nullptr) << ErrText(second_err);
}

TEST(SocketWrite, AStreamThatCannotWriteAtOnceLeavesTheWholeWriteToTheExecutor) {
  asio::io_context io;
  FakeStream stream(io.get_executor());
  websocket::Conn conn(stream);
  const websocket::PreparedFrame frame = websocket::PrepareText("x");
  Attempt a = conn.TryWriteFrame(frame, websocket::Conn::Clock::now() + std::chrono::seconds(1));
  EXPECT_EQ(a.state, Attempt::State::Unfinished);
  EXPECT_FALSE(a.locked);
  EXPECT_EQ(stream.write_calls(), 0);

  // TLS state belongs to the executor: such a stream never writes from another thread.
  asio::ssl::context tls(asio::ssl::context::tls_server);
  net::TlsStream tls_stream(net::TcpStream(io), tls);
  net::StreamRef<net::TlsStream> tls_ref(tls_stream);
  EXPECT_FALSE(tls_ref.can_write_now());
  error_code ec;
  const asio::const_buffer buf = asio::buffer("x", 1);
  EXPECT_EQ(tls_ref.write_now({&buf, 1}, ec), 0u);
  EXPECT_EQ(ec, asio::error::operation_not_supported);
}

// The texts of a write to a connection whose peer has reset it, the first write and the next.
template <class WriteFn>
std::pair<std::string, std::string> TextsAfterReset(Sockets& sockets, WriteFn write) {
  auto [client, server] = sockets.Accept();
  client->Reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string first = write(*server);
  std::string second = write(*server);
  return {first, second};
}

TEST(SocketWrite, ABrokenConnectionGivesTheSameTextsAsAnAsynchronousWrite) {
  Sockets sockets;
  const websocket::PreparedFrame frame = websocket::PrepareText("hello");
  // What a plain asynchronous write of the stream gives.
  auto by_async = TextsAfterReset(sockets, [&](Sockets::Server& s) {
    return Await<std::string>(s.tcp.get_executor(), [&]() -> asio::awaitable<std::string> {
      error_code ec;
      const std::vector<asio::const_buffer> bufs{asio::buffer(*frame.payload)};
      co_await s.ref.write(bufs, ec);
      co_return ec.message();
    });
  });
  // The write begun on this thread.
  std::vector<std::unique_ptr<websocket::Conn>> conns;
  auto by_now = TextsAfterReset(sockets, [&](Sockets::Server& s) {
    conns.push_back(std::make_unique<websocket::Conn>(s.ref));
    Attempt a = conns.back()->TryWriteFrame(frame, websocket::Conn::Clock::now() + std::chrono::seconds(1));
    EXPECT_EQ(a.state, Attempt::State::Failed);
    conns.pop_back();
    return ErrText(a.err);
  });
  // The write on the executor.
  auto by_executor = TextsAfterReset(sockets, [&](Sockets::Server& s) {
    websocket::Conn conn(s.ref);
    return Await<std::string>(s.tcp.get_executor(), [&]() -> asio::awaitable<std::string> {
      co_return ErrText(co_await conn.WriteFrame(frame));
    });
  });
  EXPECT_EQ(by_async.first, error_code(asio::error::connection_reset).message());
  EXPECT_EQ(by_async.second, error_code(asio::error::broken_pipe).message());
  EXPECT_EQ(by_now, by_async);
  EXPECT_EQ(by_executor, by_async);
}

// Chat clients over real sockets, served by a hub of the test's own.
class SocketChat : public testing::StderrCaptureTest {
 protected:
  struct Client {
    std::unique_ptr<WsClient> raw;
    Sockets::Server* server;
  };

  // Serves a new client until reading ends, and waits until the hub holds `expected` clients.
  // A client that reads late or never gets small socket buffers on both ends.
  Client Join(Sockets& sockets, service::ChatHub& hub, std::size_t expected, int receive_buffer = 0) {
    auto [raw, server] = sockets.Accept();
    if (receive_buffer > 0) {
      SmallSendBuffer(server->tcp);
      raw->SetReceiveBuffer(receive_buffer);
    }
    asio::co_spawn(server->tcp.get_executor(), service::WebsocketService::Serve(server->req, hub),
                   [server](std::exception_ptr e) {
                     if (e) ADD_FAILURE() << "the connection ended with an exception";
                     server->finished = true;
                   });
    auto answer = raw->ReadResponse(/*with_body=*/false);
    EXPECT_TRUE(answer && answer->status == 101);
    EXPECT_TRUE(WaitFor([&] { return hub.ClientCount() == expected; }));
    return Client{std::move(raw), server};
  }
};

TEST_F(SocketChat, EveryClientOfALargeSetGetsEveryMessageWhole) {
  {
    Sockets sockets(3);
    service::ChatHub hub;
    std::vector<Client> clients;
    constexpr std::size_t kClients = 70;  // more than one batch of writes
    for (std::size_t i = 0; i < kClients; ++i) clients.push_back(Join(sockets, hub, i + 1));
    const Texts sent{"short", Pattern(600, 'm'), Pattern(70000, 'L')};
    for (const auto& t : sent) clients[3].raw->Send(ClientFrame(kFin | 1, t));
    for (auto& c : clients) {
      for (const auto& t : sent) {
        auto f = c.raw->ReadFrame();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->b0, 0x81);
        EXPECT_EQ(f->payload, t);
      }
    }
    for (auto& c : clients) c.raw->Drop();
    for (auto& c : clients) ASSERT_TRUE(WaitFor([&] { return c.server->finished.load(); }));
    EXPECT_EQ(hub.ClientCount(), 0u);
  }
  const std::string log = Stderr();
  EXPECT_EQ(log.find("Error writing message:"), std::string::npos) << log;
}

TEST_F(SocketChat, AClientThatStopsReadingRunsOutOfTimeAndTheOthersGoOn) {
  {
    Sockets sockets;
    service::ChatHub hub(std::chrono::milliseconds(1000));
    Client sender = Join(sockets, hub, 1);
    Client reader = Join(sockets, hub, 2);
    Client stalled = Join(sockets, hub, 3, /*receive_buffer=*/4096);
    constexpr int kMessages = 20;
    for (int i = 0; i < kMessages; ++i) {
      const std::string text = Pattern(100000, static_cast<char>('a' + i));
      sender.raw->Send(ClientFrame(kFin | 1, text));
      for (Client* c : {&sender, &reader}) {
        auto f = c->raw->ReadFrame();
        ASSERT_TRUE(f) << i;
        ASSERT_EQ(f->payload, text) << i;
      }
    }
    ASSERT_TRUE(WaitFor([&] { return stalled.server->finished.load(); }));
    EXPECT_EQ(hub.ClientCount(), 2u);
    EXPECT_TRUE(stalled.raw->ReadUntilClosed());  // closed by the server, without a close frame
    for (Client* c : {&sender, &reader}) c->raw->Drop();
    for (Client* c : {&sender, &reader}) ASSERT_TRUE(WaitFor([&] { return c->server->finished.load(); }));
  }
  const std::string log = Stderr();
  EXPECT_EQ(CountChatLines(log, "Error writing message: " + std::string(websocket::texts::kWriteTimeout)), 1) << log;
}

TEST_F(SocketChat, AFrameThatWaitsForAFullSocketArrivesWholeOnceTheClientReads) {
  {
    Sockets sockets;
    service::ChatHub hub;
    Client sender = Join(sockets, hub, 1);
    Client slow = Join(sockets, hub, 2, /*receive_buffer=*/65536);
    const std::string big = Pattern(1000000, 'b');
    sender.raw->Send(ClientFrame(kFin | 1, big));
    auto echo = sender.raw->ReadFrame();
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->payload, big);
    // The fan-out is still under way: the slow client's write waits for room.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const bool free = HubAccess::mu(hub).try_lock();
    if (free) HubAccess::mu(hub).unlock();
    EXPECT_FALSE(free);
    auto f = slow.raw->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->header_size, 10u);
    EXPECT_EQ(f->payload, big);
    sender.raw->Send(ClientFrame(kFin | 1, "next"));
    for (Client* c : {&sender, &slow}) {
      auto n = c->raw->ReadFrame();
      ASSERT_TRUE(n);
      EXPECT_EQ(n->payload, "next");
    }
    for (Client* c : {&sender, &slow}) c->raw->Drop();
    for (Client* c : {&sender, &slow}) ASSERT_TRUE(WaitFor([&] { return c->server->finished.load(); }));
  }
  const std::string log = Stderr();
  EXPECT_EQ(log.find("Error writing message:"), std::string::npos) << log;
}

TEST_F(SocketChat, PongsAndMessagesToOneClientMeetOnlyAtFrameBoundaries) {
  {
    Sockets sockets(3);
    service::ChatHub hub;
    Client sender = Join(sockets, hub, 1);
    Client pinger = Join(sockets, hub, 2);
    constexpr int kMessages = 300;
    constexpr int kPings = 300;
    Texts texts, pongs;
    std::thread reading([&] {
      while (texts.size() < kMessages || pongs.size() < kPings) {
        auto f = pinger.raw->ReadFrame();
        if (!f) return;
        if (f->opcode == 1) texts.push_back(f->payload);
        else if (f->opcode == 10) pongs.push_back(f->payload);
        else return;
      }
    });
    std::thread pinging([&] {
      for (int i = 0; i < kPings; ++i) {
        pinger.raw->Send(ClientFrame(kFin | 9, "p" + std::to_string(i)));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    Texts sent;
    for (int i = 0; i < kMessages; ++i) {
      sent.push_back(std::to_string(i) + Pattern(700 + i, 'q'));
      sender.raw->Send(ClientFrame(kFin | 1, sent.back()));
      auto echo = sender.raw->ReadFrame();
      ASSERT_TRUE(echo);
    }
    pinging.join();
    reading.join();
    EXPECT_EQ(texts, sent);
    Texts want_pongs;
    for (int i = 0; i < kPings; ++i) want_pongs.push_back("p" + std::to_string(i));
    EXPECT_EQ(pongs, want_pongs);
    for (Client* c : {&sender, &pinger}) c->raw->Drop();
    for (Client* c : {&sender, &pinger}) ASSERT_TRUE(WaitFor([&] { return c->server->finished.load(); }));
  }
  const std::string log = Stderr();
  EXPECT_EQ(log.find("Error writing message:"), std::string::npos) << log;
}

}  // namespace
}  // namespace vesk::testing
