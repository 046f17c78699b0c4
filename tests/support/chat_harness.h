// Chat clients over fake streams, served by a hub of the test's own, with the io_context running on
// background threads. The test thread talks to a client's stream only through its strand.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include "internal/service/websocket_service.h"
#include "support/chat_hub_access.h"
#include "support/fake_stream.h"
#include "support/fake_upgrade_request.h"
#include "support/wait.h"
#include "support/ws_frames.h"

namespace vesk::testing {

using Strand = asio::strand<asio::io_context::executor_type>;

// Runs `fn` on `strand` and waits for its result.
template <class Fn>
auto OnStrand(Strand& strand, Fn fn) -> decltype(fn()) {
  std::packaged_task<decltype(fn())()> task(std::move(fn));
  auto result = task.get_future();
  asio::post(strand, [&task] { task(); });
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the strand did not run the task";
    std::abort();
  }
  return result.get();
}

struct ChatClient {
  explicit ChatClient(asio::io_context& io)
      : strand(asio::make_strand(io)), stream(strand), req(UpgradeHeader(), &stream) {
    stream.on_write = [this] { ++writes; };
  }

  Strand strand;
  FakeStream stream;
  FakeUpgradeRequest req;
  std::atomic<bool> finished{false};
  std::atomic<int> writes{0};  // completed writes on the stream (the 101 answer included)

  void Send(std::string bytes) {
    OnStrand(strand, [&] { stream.Feed(bytes); });
  }
  void Hangup() {
    OnStrand(strand, [&] { stream.FinishInput(); });
  }
  std::string Written() {
    return OnStrand(strand, [&] { return stream.written(); });
  }
  // The payloads of the frames written after the 101 answer; nullopt if that is not what was written.
  std::optional<std::vector<ServerFrame>> Frames() {
    std::string w = Written();
    if (!w.starts_with(k101)) return std::nullopt;
    return ParseServerFrames(std::string_view(w).substr(k101.size()));
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    auto frames = Frames();
    if (!frames) return {"(not a 101 answer and frames)"};
    for (const auto& f : *frames)
      out.push_back(f.opcode == 1 ? f.payload : "(opcode " + std::to_string(f.opcode) + ")");
    return out;
  }
};

class ChatHarness {
 public:
  explicit ChatHarness(int threads = 1, const service::ChatLimits& limits = {})
      : work_(io_.get_executor()), hub_(limits) {
    for (int i = 0; i < threads; ++i) {
      threads_.emplace_back([this] {
        io_.run();
        ++runs_ended_;
      });
    }
  }
  ~ChatHarness() {
    for (auto& c : clients_) {
      if (!c->finished) c->Hangup();
    }
    // One bound for all of them, so that a stuck chat fails the test in time instead of waiting out
    // every client's limit in turn; then the threads, once their work is done or, past a bound, stopped.
    EXPECT_TRUE(AllFinished(clients_)) << "a chat client had not finished 30 s after its hang-up";
    work_.reset();
    if (!WaitFor([&] { return runs_ended_.load() == threads_.size(); })) {
      ADD_FAILURE() << "the chat's I/O still had work 30 s after every client ended";
      io_.stop();
    }
    for (auto& t : threads_) t.join();
  }

  // Waits (30 s at most in all) until every client's serving has ended.
  template <class Clients>
  static bool AllFinished(const Clients& clients) {
    return WaitFor([&] {
      for (const auto& c : clients) {
        if (!c->finished.load()) return false;
      }
      return true;
    });
  }

  service::ChatHub& hub() { return hub_; }
  websocket::AsyncMutex& mu() { return HubAccess::mu(hub_); }
  asio::io_context& io() { return io_; }

  // Starts serving a new client (the handshake is already fed in the request).
  ChatClient& Connect() {
    clients_.push_back(std::make_unique<ChatClient>(io_));
    ChatClient& c = *clients_.back();
    asio::co_spawn(c.strand, service::WebsocketService::Serve(c.req, hub_), [&c](std::exception_ptr e) {
      if (e) ADD_FAILURE() << "the connection ended with an exception";
      c.finished = true;
    });
    return c;
  }

  // Connects a client and waits until the hub holds `expected` clients.
  ChatClient& ConnectAndRegister(std::size_t expected) {
    ChatClient& c = Connect();
    EXPECT_TRUE(WaitFor([&] { return Clients() == expected; })) << "the client was not registered";
    return c;
  }

  // The size of `clients`, read under `mu`.
  std::size_t Clients() {
    std::promise<std::size_t> p;
    auto f = p.get_future();
    asio::co_spawn(
        io_,
        [this, &p]() -> asio::awaitable<void> {
          co_await mu().lock();
          std::size_t n = HubAccess::clients(hub_);
          mu().unlock();
          p.set_value(n);
        },
        asio::detached);
    return f.get();
  }

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  service::ChatHub hub_;
  std::vector<std::unique_ptr<ChatClient>> clients_;
  std::vector<std::thread> threads_;
  std::atomic<std::size_t> runs_ended_{0};  // threads whose io_.run() has returned
};

}  // namespace vesk::testing
