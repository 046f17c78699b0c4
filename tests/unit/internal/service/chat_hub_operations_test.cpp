// The hub's three operations used directly, without a read loop in between: a joined connection
// receives every text posted while it is in the set, once, in order; leaving (also twice) ends that, and
// joining again while in the set changes nothing.
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "internal/service/chat_hub.h"
#include "support/chat_harness.h"
#include "support/fake_stream.h"
#include "support/wait.h"
#include "support/ws_frames.h"
#include "websocket/conn.h"

namespace vesk::testing {
namespace {

using Texts = std::vector<std::string>;

// Runs `op` on `ex` and waits (bounded) for its result.
template <class T, class Executor>
T Await(const Executor& ex, asio::awaitable<T> op) {
  std::future<T> done = asio::co_spawn(ex, std::move(op), asio::use_future);
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the operation did not end";
    std::abort();
  }
  return done.get();
}

// A connection over a fake stream on a strand of its own, as the hub sees one.
struct Peer {
  explicit Peer(asio::io_context& io) : strand(asio::make_strand(io)), stream(strand), conn(stream) {}

  // The texts of the frames written to the stream so far.
  Texts Received() {
    return OnStrand(strand, [&] {
      Texts out;
      for (const ServerFrame& f : ParseServerFrames(stream.written()).value_or(std::vector<ServerFrame>{})) {
        out.push_back(f.opcode == 1 ? f.payload : "(opcode " + std::to_string(f.opcode) + ")");
      }
      return out;
    });
  }

  Strand strand;
  FakeStream stream;
  websocket::Conn conn;
};

class ChatHubOperations : public ::testing::Test {
 protected:
  ChatHubOperations() : work_(io_.get_executor()), runner_([this] { io_.run(); }) {}
  ~ChatHubOperations() override {
    work_.reset();
    runner_.join();
  }

  bool Post(std::string text) { return Await(io_.get_executor(), hub_.Post(std::move(text))); }
  void Join(Peer& p) { Await(p.strand, hub_.Join(p.conn)); }
  void Leave(Peer& p) { Await(p.strand, hub_.Leave(p.conn)); }
  static bool WaitForTexts(Peer& p, std::size_t n) {
    return WaitFor([&] { return p.Received().size() >= n; });
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread runner_;
  service::ChatHub hub_;
};

TEST_F(ChatHubOperations, AJoinedConnectionReceivesEveryPostUntilItLeaves) {
  Peer a(io_), b(io_);
  EXPECT_EQ(hub_.ClientCount(), 0u);
  Join(a);
  Join(b);
  EXPECT_EQ(hub_.ClientCount(), 2u);

  EXPECT_TRUE(Post("one"));  // true: the broadcaster took it
  ASSERT_TRUE(WaitForTexts(a, 1) && WaitForTexts(b, 1));

  Leave(b);
  EXPECT_EQ(hub_.ClientCount(), 1u);
  Leave(b);  // no longer in the set: harmless
  EXPECT_EQ(hub_.ClientCount(), 1u);
  EXPECT_TRUE(Post("two"));
  ASSERT_TRUE(WaitForTexts(a, 2));

  Join(a);  // already in the set: still one entry, so each text arrives once
  EXPECT_EQ(hub_.ClientCount(), 1u);
  EXPECT_TRUE(Post("three"));
  EXPECT_TRUE(Post("four"));
  ASSERT_TRUE(WaitForTexts(a, 4));

  EXPECT_EQ(a.Received(), (Texts{"one", "two", "three", "four"}));
  EXPECT_EQ(b.Received(), Texts{"one"});
  Leave(a);
  EXPECT_EQ(hub_.ClientCount(), 0u);
  // The connections stayed open: closing is the caller's part.
  EXPECT_FALSE(OnStrand(a.strand, [&] { return a.stream.closed(); }));
}

}  // namespace
}  // namespace vesk::testing
