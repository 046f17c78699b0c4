// Many chat clients of one in-process HTTP server send at once: every client receives every message
// exactly once, all in one and the same order, and each sender's messages in the order it sent them.
// And a large set of clients gets every message of one sender that sends one at a time.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "internal/service/chat_hub.h"
#include "support/in_process_server.h"
#include "support/wait.h"
#include "support/ws_client.h"

namespace vesk::testing {
namespace {

constexpr int kClients = 32;
constexpr int kSenders = 8;
constexpr int kMessagesEach = 25;
constexpr int kMessages = kSenders * kMessagesEach;

std::string Text(int sender, int n) { return "s" + std::to_string(sender) + "-m" + std::to_string(n); }

// A sender's whole sequence in one piece, in frames of different shapes, with pings between fragments.
std::string Sequence(int sender) {
  std::string bytes;
  for (int m = 0; m < kMessagesEach; ++m) {
    const std::string text = Text(sender, m);
    if (m % 3 == 0) {
      bytes += ClientFrame(1, text.substr(0, 2)) + ClientFrame(kFin | 9, "p") + ClientFrame(kFin | 0, text.substr(2));
    } else {
      bytes += ClientFrame(kFin | (m % 2 ? 1 : 2), text);
    }
  }
  return bytes;
}

// An in-process server and its chat clients, every one of them in the hub's set before the test sends:
// the 101 answer comes before the registration, and only a client in the set is owed every message.
class ChatConcurrency : public ::testing::Test {
 protected:
  void Open(const std::string& name, int count, std::chrono::seconds read_timeout) {
    ::testing::internal::CaptureStderr();
    server_ = StartInProcessServer(name);
    ASSERT_NE(server_, nullptr);
    const auto port = static_cast<std::uint16_t>(server_->ports().front());
    for (int i = 0; i < count; ++i) {
      clients_.push_back(std::make_unique<WsClient>(port, read_timeout));
      ASSERT_TRUE(clients_.back()->Upgrade(port));
    }
    ASSERT_TRUE(WaitFor([&] { return hub_.ClientCount() == static_cast<std::size_t>(count); })) << hub_.ClientCount();
  }

  // Each client leaves with a close; the hub ends up empty. Gives what was written to standard error.
  std::string CloseAll() {
    for (auto& c : clients_) c->Send(ClientClose(1000));
    for (auto& c : clients_) EXPECT_TRUE(c->ReadUntilClosed());
    EXPECT_TRUE(WaitFor([&] { return hub_.ClientCount() == 0; })) << hub_.ClientCount();
    server_->Shutdown("interrupt");
    server_->Wait();
    return ::testing::internal::GetCapturedStderr();
  }

  service::ChatHub& hub_ = service::ChatHub::Process();
  http::Server* server_ = nullptr;
  std::vector<std::unique_ptr<WsClient>> clients_;
};

TEST_F(ChatConcurrency, EveryClientGetsEveryMessageOnceInTheSameOrder) {
  ASSERT_NO_FATAL_FAILURE(Open("default", kClients, std::chrono::seconds(60)));

  // Every client reads on its own thread while the senders' sequences arrive all at once.
  std::vector<std::vector<std::string>> received(kClients);
  std::vector<std::thread> readers;
  for (int i = 0; i < kClients; ++i) {
    readers.emplace_back([&, i] {
      while (received[i].size() < static_cast<std::size_t>(kMessages)) {
        auto f = clients_[i]->ReadFrame();
        if (!f) return;
        if (f->opcode == 1) received[i].push_back(f->payload);
      }
    });
  }
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] { clients_[s * (kClients / kSenders)]->Send(Sequence(s)); });
  }
  for (auto& t : senders) t.join();
  for (auto& t : readers) t.join();

  const std::vector<std::string>& reference = received[0];
  ASSERT_EQ(reference.size(), static_cast<std::size_t>(kMessages));
  for (int i = 1; i < kClients; ++i) EXPECT_EQ(received[i], reference) << "client " << i;
  EXPECT_EQ(std::set<std::string>(reference.begin(), reference.end()).size(), static_cast<std::size_t>(kMessages));
  std::map<int, int> next_of_sender;
  for (const std::string& t : reference) {
    const int s = std::stoi(t.substr(1, t.find('-') - 1));
    const int m = std::stoi(t.substr(t.find('m') + 1));
    EXPECT_EQ(m, next_of_sender[s]) << t;
    next_of_sender[s] = m + 1;
  }
  CloseAll();
}

// More clients than the broadcaster writes to itself, so that the other batches of writes go to the
// server's I/O threads, which have no traffic of their own and wake for the hand-over alone. One message
// at a time, read by every client before the next goes, so those threads are asleep whenever one comes;
// nothing follows the last, as at the end of any burst.
TEST_F(ChatConcurrency, OneMessageAtATimeReachesEveryClientOfALargeSetTheLastIncluded) {
  constexpr int kManyClients = 100;
  constexpr int kOneAtATime = 20;
  ASSERT_NO_FATAL_FAILURE(Open("one-at-a-time", kManyClients, std::chrono::seconds(10)));

  for (int m = 0; m < kOneAtATime; ++m) {
    ASSERT_TRUE(clients_[0]->Send(ClientFrame(kFin | 1, Text(0, m))));
    for (int i = 0; i < kManyClients; ++i) {
      auto f = clients_[i]->ReadFrame();
      ASSERT_TRUE(f) << "client " << i << ", message " << m;
      ASSERT_EQ(f->payload, Text(0, m)) << "client " << i;
    }
  }
  const std::string log = CloseAll();
  EXPECT_EQ(log.find("Error writing message:"), std::string::npos) << log;
}

}  // namespace
}  // namespace vesk::testing
