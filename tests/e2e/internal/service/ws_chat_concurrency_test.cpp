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

TEST(ChatConcurrency, EveryClientGetsEveryMessageOnceInTheSameOrder) {
  ::testing::internal::CaptureStderr();
  http::Server* server = StartInProcessServer("default");
  ASSERT_NE(server, nullptr);
  const auto port = static_cast<std::uint16_t>(server->ports().front());
  service::ChatHub& hub = service::ChatHub::Process();

  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<WsClient>(port, std::chrono::seconds(60)));
    ASSERT_TRUE(clients.back()->Upgrade(port));
  }
  ASSERT_TRUE(WaitFor([&] { return hub.ClientCount() == kClients; })) << hub.ClientCount();

  // Every client reads on its own thread while the senders' sequences arrive all at once.
  std::vector<std::vector<std::string>> received(kClients);
  std::vector<std::thread> readers;
  for (int i = 0; i < kClients; ++i) {
    readers.emplace_back([&, i] {
      while (received[i].size() < static_cast<std::size_t>(kMessages)) {
        auto f = clients[i]->ReadFrame();
        if (!f) return;
        if (f->opcode == 1) received[i].push_back(f->payload);
      }
    });
  }
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([&, s] { clients[s * (kClients / kSenders)]->Send(Sequence(s)); });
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

  // Each client leaves with a close; the hub ends up empty.
  for (auto& c : clients) c->Send(ClientClose(1000));
  for (auto& c : clients) EXPECT_TRUE(c->ReadUntilClosed());
  EXPECT_TRUE(WaitFor([&] { return hub.ClientCount() == 0; })) << hub.ClientCount();
  server->Shutdown("interrupt");
  server->Wait();
  ::testing::internal::GetCapturedStderr();
}

// More clients than the broadcaster writes to itself, so that the other batches of writes go to the
// server's I/O threads, which have no traffic of their own and wake for the hand-over alone. One message
// at a time, read by every client before the next goes, so those threads are asleep whenever one comes;
// nothing follows the last, as at the end of any burst.
TEST(ChatConcurrency, OneMessageAtATimeReachesEveryClientOfALargeSetTheLastIncluded) {
  constexpr int kManyClients = 100;
  constexpr int kOneAtATime = 20;
  ::testing::internal::CaptureStderr();
  http::Server* server = StartInProcessServer("one-at-a-time");
  ASSERT_NE(server, nullptr);
  const auto port = static_cast<std::uint16_t>(server->ports().front());
  service::ChatHub& hub = service::ChatHub::Process();

  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 0; i < kManyClients; ++i) {
    clients.push_back(std::make_unique<WsClient>(port, std::chrono::seconds(10)));
    ASSERT_TRUE(clients.back()->Upgrade(port));
  }
  // The 101 answer comes before the registration: only a client in the set is owed every message.
  ASSERT_TRUE(WaitFor([&] { return hub.ClientCount() == kManyClients; })) << hub.ClientCount();

  for (int m = 0; m < kOneAtATime; ++m) {
    ASSERT_TRUE(clients[0]->Send(ClientFrame(kFin | 1, Text(0, m))));
    for (int i = 0; i < kManyClients; ++i) {
      auto f = clients[i]->ReadFrame();
      ASSERT_TRUE(f) << "client " << i << ", message " << m;
      ASSERT_EQ(f->payload, Text(0, m)) << "client " << i;
    }
  }

  for (auto& c : clients) c->Send(ClientClose(1000));
  for (auto& c : clients) EXPECT_TRUE(c->ReadUntilClosed());
  EXPECT_TRUE(WaitFor([&] { return hub.ClientCount() == 0; })) << hub.ClientCount();
  server->Shutdown("interrupt");
  server->Wait();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find("Error writing message:"), std::string::npos) << log;
}

}  // namespace
}  // namespace vesk::testing
