// Several vesk instances joined by one private Redis: every client of every instance receives every
// message in one order, the sender included; a late joiner only later ones; and the instances ride out
// a Redis that is down at their start or restarts mid-chat, losing only what a subscription that is down
// cannot see, never duplicating or reordering.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/redis_server.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/ws_client.h"
#include "support/ws_frames.h"

namespace vesk::testing {
namespace {

constexpr std::string_view kSubscribed = "chat bus: subscribed to \"vesk:chat\"";
constexpr std::string_view kSubscribedAgain = "chat bus: subscribed again to \"vesk:chat\"";

// One vesk instance whose chat goes through `redis_url`.
struct Instance {
  explicit Instance(const std::string& redis_url, const std::string& channel_line = "") {
    dir.Write("config.yaml",
              "server:\n  address: \"127.0.0.1:0\"\nchat:\n  redis: \"" + redis_url + "\"\n" + channel_line);
    process = std::make_unique<ServerProcess>(Hermetic(dir.path()));
    port = process->WaitForPort();
  }
  // How often `text` is in standard output.
  std::size_t Count(std::string_view text) const {
    const std::string out = process->Stdout();
    std::size_t n = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  }
  TempDir dir;
  std::unique_ptr<ServerProcess> process;
  int port = 0;
};

// A chat client that keeps what it received.
struct Member {
  explicit Member(int port) : client(port, std::chrono::seconds(10)) {}
  // Reads until `text` has come (ten seconds at most); false when it did not.
  bool ReadUntil(const std::string& text) {
    while (std::find(got.begin(), got.end(), text) == got.end()) {
      std::optional<ServerFrame> f = client.ReadFrame();
      if (!f) return false;
      got.push_back(f->payload);
    }
    return true;
  }
  void Say(const std::string& text) { client.Send(ClientFrame(kFin | 1, text)); }
  WsClient client;
  std::vector<std::string> got;
};

// Upgrades and waits until the instance's hub holds the connection: its own probe comes back, through
// Redis like every message.
std::unique_ptr<Member> Join(int port, const std::string& probe) {
  auto m = std::make_unique<Member>(port);
  EXPECT_TRUE(m->client.Upgrade(port));
  m->Say(probe);
  EXPECT_TRUE(m->ReadUntil(probe)) << probe;
  return m;
}

// The messages of `got` from `from` on (inclusive).
std::vector<std::string> From(const std::vector<std::string>& got, const std::string& from) {
  auto at = std::find(got.begin(), got.end(), from);
  return {at, got.end()};
}

// True when `part` holds no duplicate and its messages come in the order `whole` has them.
bool InOrderWithin(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  std::set<std::string> seen;
  auto at = whole.begin();
  for (const std::string& m : part) {
    if (!seen.insert(m).second) return false;
    at = std::find(at, whole.end(), m);
    if (at == whole.end()) return false;
  }
  return true;
}

TEST(ChatRedisBus, EveryClientOfEveryInstanceGetsEveryMessageInOneOrder) {
  RedisServer redis;
  std::vector<std::unique_ptr<Instance>> instances;
  for (int i = 0; i < 3; ++i) instances.push_back(std::make_unique<Instance>(redis.url()));
  for (auto& in : instances) {
    ASSERT_GT(in->port, 0);
    ASSERT_TRUE(WaitFor([&] { return in->Count(kSubscribed) == 1; })) << in->process->Stdout();
  }
  std::vector<std::unique_ptr<Member>> members;
  for (int i = 0; i < 6; ++i) members.push_back(Join(instances[i % 3]->port, "join-" + std::to_string(i)));

  // One sender per instance, all at once; each sender's messages in a row.
  constexpr int kEach = 20;
  for (int s = 0; s < 3; ++s) {
    std::string burst;
    for (int n = 0; n < kEach; ++n) burst += ClientFrame(kFin | 1, "s" + std::to_string(s) + "-" + std::to_string(n));
    members[s]->client.Send(burst);
  }
  for (auto& m : members) {
    for (int s = 0; s < 3; ++s) ASSERT_TRUE(m->ReadUntil("s" + std::to_string(s) + "-" + std::to_string(kEach - 1)));
  }
  const std::vector<std::string> order = From(members[0]->got, "join-5");
  ASSERT_EQ(order.size(), 1u + 3 * kEach);
  for (auto& m : members) {
    // The same messages, once each, in the same order everywhere.
    EXPECT_EQ(From(m->got, "join-5"), order);
  }
  for (int s = 0; s < 3; ++s) {
    std::vector<std::string> own;
    for (int n = 0; n < kEach; ++n) own.push_back("s" + std::to_string(s) + "-" + std::to_string(n));
    EXPECT_TRUE(InOrderWithin(own, order)) << "sender " << s;
  }

  // A late joiner on the third instance gets what follows its joining only.
  std::unique_ptr<Member> late = Join(instances[2]->port, "late");
  members[0]->Say("after-late");
  ASSERT_TRUE(late->ReadUntil("after-late"));
  EXPECT_EQ(late->got, (std::vector<std::string>{"late", "after-late"}));
  for (auto& m : members) {
    ASSERT_TRUE(m->ReadUntil("after-late"));
    EXPECT_EQ(From(m->got, "late"), (std::vector<std::string>{"late", "after-late"}));
  }
}

TEST(ChatRedisBus, RedisRestartedMidChatLosesOnlyWhatNoSubscriptionSawAndNothingRepeats) {
  RedisServer redis;
  Instance a(redis.url()), b(redis.url());
  for (Instance* in : {&a, &b}) ASSERT_TRUE(WaitFor([&] { return in->Count(kSubscribed) == 1; }));
  std::unique_ptr<Member> a1 = Join(a.port, "a1"), a2 = Join(a.port, "a2"), b1 = Join(b.port, "b1");
  a1->Say("before");
  for (Member* m : {a1.get(), a2.get(), b1.get()}) ASSERT_TRUE(m->ReadUntil("before"));

  redis.Stop();
  for (Instance* in : {&a, &b}) {
    ASSERT_TRUE(WaitFor([&] { return in->Count("chat bus: the subscription to \"vesk:chat\"") == 1; }))
        << in->process->Stdout();
  }
  // Sent while the bus is down: the read loop waits with the first, the rest wait in the connection.
  std::string burst;
  for (int n = 0; n < 5; ++n) burst += ClientFrame(kFin | 1, "down-" + std::to_string(n));
  a1->client.Send(burst);
  redis.Start();
  for (Instance* in : {&a, &b}) {
    ASSERT_TRUE(WaitFor([&] { return in->Count(kSubscribedAgain) == 1; })) << in->process->Stdout();
  }
  // The sender's own instance is subscribed before it publishes again: its clients get them all.
  for (Member* m : {a1.get(), a2.get()}) {
    ASSERT_TRUE(m->ReadUntil("down-4"));
    EXPECT_EQ(From(m->got, "before"),
              (std::vector<std::string>{"before", "down-0", "down-1", "down-2", "down-3", "down-4"}));
  }
  b1->Say("after");
  for (Member* m : {a1.get(), a2.get(), b1.get()}) ASSERT_TRUE(m->ReadUntil("after"));
  // The other instance may have missed some of them (its subscription was still down), in order and once.
  const std::vector<std::string> whole{"before", "down-0", "down-1", "down-2", "down-3", "down-4", "after"};
  EXPECT_TRUE(InOrderWithin(From(b1->got, "before"), whole)) << ::testing::PrintToString(b1->got);
  EXPECT_EQ(From(a1->got, "before"), whole);
  EXPECT_EQ(From(a2->got, "before"), whole);
}

TEST(ChatRedisBus, AnInstanceStartsWhileRedisIsDownAndChatsOnceItIsUp) {
  RedisServer redis(std::string("p4ss-w0rd"), /*start_now=*/false);
  Instance a(redis.url());
  ASSERT_GT(a.port, 0) << a.process->Stdout();
  ASSERT_TRUE(WaitFor([&] {
    return a.Count("chat bus: cannot reach Redis 127.0.0.1:" + std::to_string(redis.port())) == 1;
  })) << a.process->Stdout();
  Member m(a.port);
  ASSERT_TRUE(m.client.Upgrade(a.port));
  m.Say("waited");
  redis.Start();
  ASSERT_TRUE(m.ReadUntil("waited"));
  EXPECT_EQ(m.got, std::vector<std::string>{"waited"});
  EXPECT_EQ(a.process->Stdout().find("p4ss-w0rd"), std::string::npos);
}

}  // namespace
}  // namespace vesk::testing
