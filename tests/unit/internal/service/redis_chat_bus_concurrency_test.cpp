// Two hubs in one process, each with its own Redis bus on one private Redis, their connections on
// multi-threaded io_contexts: many senders on both at once, while both broadcasters fan out what the
// buses' threads hand them. Every connection of both hubs receives every message exactly once, all in
// one order, and each sender's messages in the order it sent them.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "internal/service/redis_chat_bus.h"
#include "support/chat_harness.h"
#include "support/chat_order.h"
#include "support/redis_server.h"

namespace vesk::testing {
namespace {

constexpr int kClientsEach = 6;  // per hub
constexpr int kSendersEach = 3;  // per hub, among its clients
constexpr int kMessagesEach = 30;
constexpr int kMessages = 2 * kSendersEach * kMessagesEach;

// One instance: a hub with its connections, and the bus that joins it to the others through Redis.
struct Instance {
  explicit Instance(const RedisServer& redis) : chat(2) {
    config::RedisEndpoint endpoint;
    errors::ErrorPtr err = config::ParseRedisUrl(redis.url(), endpoint);
    EXPECT_EQ(err, nullptr) << err->text();
    bus = std::make_unique<service::RedisChatBus>(chat.hub(), endpoint, "vesk:chat");
    chat.hub().UseBus(*bus);
  }
  // The bus goes before the hub, and only once no read loop can reach it.
  ~Instance() {
    for (ChatClient* c : clients) c->Hangup();
    EXPECT_TRUE(ChatHarness::AllFinished(clients)) << "a chat client had not finished 30 s after its hang-up";
    bus.reset();
  }
  int FramesWritten() const {
    int n = 0;
    for (const ChatClient* c : clients) n += c->writes.load();
    return n;
  }
  ChatHarness chat;
  std::unique_ptr<service::RedisChatBus> bus;
  std::vector<ChatClient*> clients;
};

TEST(RedisChatBusConcurrency, ManySendersOnTwoInstancesOneOrderNoLossNoRepeat) {
  ::testing::internal::CaptureStderr();
  {
    RedisServer redis;
    Instance a(redis), b(redis);
    std::vector<Instance*> both{&a, &b};
    for (Instance* in : both) {
      ASSERT_TRUE(WaitFor([&] { return in->bus->ready(); }));
      for (int i = 0; i < kClientsEach; ++i) in->clients.push_back(&in->chat.Connect());
      ASSERT_TRUE(WaitFor([&] { return in->chat.Clients() == kClientsEach; }));
      ASSERT_TRUE(WaitFor([&] { return in->FramesWritten() == kClientsEach; }));  // the 101 answers
    }

    // Every sender's whole sequence arrives at once; senders 0..2 on one hub, 3..5 on the other.
    for (int s = 0; s < 2 * kSendersEach; ++s) {
      std::string bytes;
      for (int m = 0; m < kMessagesEach; ++m) bytes += ClientFrame(kFin | 1, SenderText(s, m));
      ChatClient* sender = both[s / kSendersEach]->clients[s % kSendersEach];
      asio::post(sender->strand, [sender, bytes] { sender->stream.Feed(bytes); });
    }
    for (Instance* in : both) {
      ASSERT_TRUE(
          WaitFor([&] { return in->FramesWritten() == kClientsEach * (1 + kMessages); }, std::chrono::seconds(120)))
          << in->FramesWritten();
    }

    std::vector<std::string> reference;
    for (Instance* in : both) {
      for (ChatClient* c : in->clients) {
        std::vector<std::string> texts = c->Texts();
        ASSERT_EQ(texts.size(), static_cast<std::size_t>(kMessages));
        if (reference.empty()) reference = texts;
        EXPECT_EQ(texts, reference);
      }
    }
    EXPECT_EQ(std::set<std::string>(reference.begin(), reference.end()).size(), static_cast<std::size_t>(kMessages));
    EXPECT_TRUE(EachSenderInOrder(reference));
  }
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace vesk::testing
