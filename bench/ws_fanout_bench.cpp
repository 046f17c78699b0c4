// The chat's fan-out cost: many connections on an in-process server, one sender, a run of messages;
// the time from the first send until every connection has every message, per connection and message.
//
// Usage: ws_fanout_bench [connections] [messages] [rounds]
// Bounded: every wait gives up after 120 s, and the connections and messages are capped.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#include "http/server/server.h"
#include "internal/routes.h"
#include "internal/service/chat_hub.h"
#include "log/logger.h"
#include "platform/process_exit.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Applies to each call of WaitUntil separately, so every round gets the full limit.
constexpr auto kWaitLimit = std::chrono::seconds(120);

const std::string kHandshake =
    "GET /websocket/Websocket HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

// A masked client text frame (zero mask: the payload goes as it is).
std::string TextFrame(const std::string& payload) {
  // The length shares its byte with the mask bit, which works for payloads up to 125 bytes. The
  // longest one here, "message 999", has 11.
  std::string f{static_cast<char>(0x81), static_cast<char>(0x80 | payload.size()), 0, 0, 0, 0};
  return f + payload;
}

// One connection that counts the server frames it receives; short unmasked text frames only.
class Counter {
 public:
  // Connects and upgrades with blocking calls, so once the constructor returns the handshake
  // answer has been read and no thread needs to run `io` yet.
  Counter(asio::io_context& io, unsigned short port) : socket_(io) {
    socket_.connect({asio::ip::make_address("127.0.0.1"), port});
    socket_.set_option(tcp::no_delay(true));
    asio::write(socket_, asio::buffer(kHandshake));
    std::string head;
    asio::read_until(socket_, asio::dynamic_buffer(head), "\r\n\r\n");
    // Bytes that came along with the answer are already frames; they are kept for the first read
    // handler to count.
    pending_ = head.substr(head.find("\r\n\r\n") + 4);
  }
  void Start() { Read(); }
  void Send(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }
  long frames() const { return frames_.load(); }
  void Close() {
    boost::system::error_code ec;
    socket_.close(ec);
  }

 private:
  // Each handler starts the next read as its last step, so one handler at a time touches buf_ and
  // pending_, although two threads run `io`. The handler holds a plain `this`, so the object must
  // outlive its pending read.
  void Read() {
    socket_.async_read_some(asio::buffer(buf_), [this](boost::system::error_code ec, std::size_t n) {
      if (ec) return;
      pending_.append(buf_.data(), n);
      std::size_t pos = 0;
      while (pending_.size() - pos >= 2) {
        const std::size_t len = static_cast<unsigned char>(pending_[pos + 1]) & 0x7f;
        // A frame cut off by the end of the read stays in pending_ until the rest arrives.
        if (pending_.size() - pos < 2 + len) break;
        pos += 2 + len;
        // Relaxed order is enough, as the main thread reads only the number and no data that
        // depends on it.
        frames_.fetch_add(1, std::memory_order_relaxed);
      }
      pending_.erase(0, pos);
      Read();
    });
  }

  tcp::socket socket_;
  std::array<char, 4096> buf_{};
  std::string pending_;
  std::atomic<long> frames_{0};
};

bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = Clock::now() + kWaitLimit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    // The pause bounds the precision of the timing: a round's end may be noticed 200 us late or
    // more.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

int Arg(int argc, char** argv, int i, int fallback, int cap) {
  // atoi gives 0 for text that is no number, which the clamp turns into 1.
  return std::clamp(argc > i ? std::atoi(argv[i]) : fallback, 1, cap);
}

}  // namespace

int main(int argc, char** argv) {
  const int connections = Arg(argc, argv, 1, 200, 2000);
  const int messages = Arg(argc, argv, 2, 50, 1000);
  const int rounds = Arg(argc, argv, 3, 3, 20);

  auto* server = new vesk::http::Server("default");  // left running: the process ends right after
  // Port 0 lets the system choose a free port, so the real one can be asked for only after Start.
  server->settings().address = "127.0.0.1:0";
  server->settings().dump_router_map = false;
  vesk::routes::RegisterRoutes(*server);
  if (auto err = server->Start()) {
    std::fprintf(stderr, "server did not start: %s\n", err->text().c_str());
    return 1;
  }
  const unsigned short port = server->ports().front();
  auto& hub = vesk::service::ChatHub::Process();

  asio::io_context io;
  std::vector<std::unique_ptr<Counter>> clients;
  for (int i = 0; i < connections; ++i) clients.push_back(std::make_unique<Counter>(io, port));
  // A connection the hub does not yet count could miss the first messages, and its round would
  // then never complete.
  if (!WaitUntil([&] { return hub.ClientCount() == static_cast<std::size_t>(connections); })) {
    std::fprintf(stderr, "the connections were not all registered\n");
    return 1;
  }
  for (auto& c : clients) c->Start();
  auto work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { io.run(); });

  std::string run;
  // All frames of a round are joined, so the sender hands them over in one write.
  for (int m = 0; m < messages; ++m) run += TextFrame("message " + std::to_string(m));
  std::printf("connections %d, messages %d per round\n", connections, messages);
  long expected = 0;
  for (int r = 0; r < rounds; ++r) {
    // The frame counters are never reset, so the target adds up: with 50 messages a round, the
    // third round waits for 150 frames.
    expected += messages;
    const auto start = Clock::now();
    clients.front()->Send(run);
    const bool done = WaitUntil([&] {
      // The sender is one of these clients, so its own copies are waited for too.
      return std::all_of(clients.begin(), clients.end(), [&](const auto& c) { return c->frames() >= expected; });
    });
    const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (!done) {
      std::fprintf(stderr, "round %d did not finish\n", r);
      return 1;
    }
    // With 200 connections and 50 messages, a round of 20 ms is 20000 us over 10000 deliveries, or
    // 2 us each.
    std::printf("round %d: %.0f ms, %.2f us per connection per message\n", r, us / 1000,
                us / (static_cast<double>(connections) * messages));
  }
  for (auto& c : clients) c->Close();
  work.reset();
  // Stopping makes both run() calls return; without that the joins could wait on reads still
  // pending.
  io.stop();
  for (auto& t : threads) t.join();
  // Writes out buffered results here, so that they do not depend on what the exit call does.
  std::fflush(nullptr);
  vesk::platform::QuickExit(0);
}
