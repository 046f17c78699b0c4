// Many connections on a multi-threaded io_context, many of them sending at once: every connection
// receives every message exactly once, in one and the same order, and each sender's messages in the
// order it sent them.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/chat_harness.h"

namespace vesk::testing {
namespace {

constexpr int kClients = 40;
constexpr int kSenders = 8;
constexpr int kMessagesEach = 25;
constexpr int kMessages = kSenders * kMessagesEach;

// Sender 3's message 7 becomes "s3-m7". Each pair gives a different text, and the order check
// below parses both numbers back out of it.
std::string Text(int sender, int n) { return "s" + std::to_string(sender) + "-m" + std::to_string(n); }

TEST(HubConcurrency, EveryClientGetsEveryMessageOnceInTheSameOrder) {
  ::testing::internal::CaptureStderr();
  {
    ChatHarness chat(4);
    std::vector<ChatClient*> clients;
    for (int i = 0; i < kClients; ++i) clients.push_back(&chat.Connect());
    // Counts stream writes over all clients, the upgrade answer included, so the totals waited for
    // below start at one per client.
    auto frames_written = [&] {
      int n = 0;
      for (ChatClient* c : clients) n += c->writes.load();
      return n;
    };
    // Everyone must be in the set before the first message is sent; a client joining later would
    // miss texts and fail the exact count.
    ASSERT_TRUE(WaitFor([&] { return chat.Clients() == kClients; }));
    ASSERT_TRUE(WaitFor([&] { return frames_written() == kClients; }));  // the 101 answers

    // Every sender's whole sequence arrives at once, in frames of different shapes.
    for (int s = 0; s < kSenders; ++s) {
      std::string bytes;
      for (int m = 0; m < kMessagesEach; ++m) {
        std::string text = Text(s, m);
        // Every third message is split after two bytes with a ping in between, so the hub must
        // join the fragments and still answer the ping. The rest alternate: odd m goes as text,
        // even m as binary, and both are expected back as text frames.
        if (m % 3 == 0) {
          bytes +=
              ClientFrame(1, text.substr(0, 2)) + ClientFrame(kFin | 9, "p") + ClientFrame(kFin | 0, text.substr(2));
        } else {
          bytes += ClientFrame(kFin | (m % 2 ? 1 : 2), text);
        }
      }
      // Senders are spread over the clients: 40 / 8 = 5, so they are clients 0, 5, 10 up to 35.
      ChatClient* sender = clients[s * (kClients / kSenders)];
      // The lambda holds its own copy of the bytes, since the loop's string is gone by the time
      // the strand may run it.
      asio::post(sender->strand, [sender, bytes] { sender->stream.Feed(bytes); });
    }

    // Multiples of 3 among 0..24 number (25 + 2) / 3 = 9, giving 8 * 9 = 72 pongs. The wait is
    // thus for 40 + 40 * 200 + 72 = 8112 writes.
    const int pongs = kSenders * ((kMessagesEach + 2) / 3);
    ASSERT_TRUE(
        WaitFor([&] { return frames_written() == kClients + kClients * kMessages + pongs; }, std::chrono::seconds(120)))
        << frames_written();

    std::vector<std::string> reference;
    for (ChatClient* c : clients) {
      std::vector<std::string> texts;
      auto frames = c->Frames();
      ASSERT_TRUE(frames);
      for (const auto& f : *frames) {
        // Senders also hold the pongs to their own pings, which are not part of the broadcast
        // order.
        if (f.opcode == 1) texts.push_back(f.payload);
      }
      ASSERT_EQ(texts.size(), static_cast<std::size_t>(kMessages));
      if (reference.empty()) reference = texts;
      EXPECT_EQ(texts, reference);
    }

    // With 200 texts received, 200 distinct ones mean that none was repeated in place of a lost
    // one.
    std::set<std::string> distinct(reference.begin(), reference.end());
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kMessages));
    std::map<int, int> next_of_sender;
    for (const std::string& t : reference) {
      int s = std::stoi(t.substr(1, t.find('-') - 1));
      int m = std::stoi(t.substr(t.find('m') + 1));
      // A sender not seen yet starts at 0 in the map, so its first text must be m0 and each later
      // one exactly one higher.
      EXPECT_EQ(m, next_of_sender[s]) << t;
      next_of_sender[s] = m + 1;
    }
  }
  ::testing::internal::GetCapturedStderr();
}

TEST(HubConcurrency, ClientsComingAndGoingDuringTraffic) {
  ::testing::internal::CaptureStderr();
  {
    ChatHarness chat(4);
    ChatClient& steady = chat.ConnectAndRegister(1);
    std::string burst;
    for (int m = 0; m < 100; ++m) burst += ClientFrame(kFin | 1, "m" + std::to_string(m));
    steady.Send(burst);
    // Others join and leave (some by dropping, some by a close frame) while the burst goes out.
    for (int i = 0; i < 20; ++i) {
      // Registration is not awaited, so a client's leaving can overlap its joining.
      ChatClient& c = chat.Connect();
      if (i % 2) {
        c.Hangup();
      } else {
        c.Send(ClientClose(1001));
      }
    }
    // One upgrade answer plus 100 texts; the passing clients send no messages that would add to
    // it.
    ASSERT_TRUE(WaitFor([&] { return steady.writes.load() == 101; }, std::chrono::seconds(120)));
    std::vector<std::string> expected;
    for (int m = 0; m < 100; ++m) expected.push_back("m" + std::to_string(m));
    EXPECT_EQ(steady.Texts(), expected);
    ASSERT_TRUE(WaitFor([&] { return chat.Clients() == 1; }));
  }
  ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace vesk::testing
