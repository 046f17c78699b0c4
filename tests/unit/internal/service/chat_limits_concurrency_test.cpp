// The operator's chat limits with real sessions over fake streams: pings after silence and the end of
// a connection that does not answer, a client that answers staying, the message size bound, the
// connection bound refusing with 503 before any WebSocket byte.
#include <gtest/gtest.h>

#include "support/chat_harness.h"
#include "support/chat_server.h"
#include "support/stderr_capture.h"
#include "websocket/error_texts.h"

namespace vesk::testing {
namespace {

using namespace std::chrono_literals;
using ChatLimitsTest = testing::StderrCaptureTest;

int CountOpcode(ChatClient& c, std::uint8_t opcode) {
  auto frames = c.Frames();
  if (!frames) return -1;
  return static_cast<int>(
      std::count_if(frames->begin(), frames->end(), [&](const auto& f) { return f.opcode == opcode; }));
}

TEST_F(ChatLimitsTest, ASilentClientIsPingedAndEndedWhenItDoesNotAnswer) {
  {
    ChatHarness chat(2, service::ChatLimits{.ping_interval = 50ms, .pong_timeout = 100ms});
    ChatClient& quiet = chat.ConnectAndRegister(1);
    ASSERT_TRUE(WaitFor([&] { return CountOpcode(quiet, 9) == 1; }, 5s)) << "no ping came";
    // Only one ping per silence; then the session ends as after a failed read, and leaves the set.
    ASSERT_TRUE(WaitFor([&] { return quiet.finished.load(); }, 5s)) << "the silent connection stayed";
    EXPECT_EQ(CountOpcode(quiet, 9), 1);
    EXPECT_EQ(chat.Clients(), 0u);
  }
  const std::string log = Stderr();
  EXPECT_EQ(CountChatLines(log, "Ping unanswered: websocket: no pong within 100ms"), 1) << log;
  EXPECT_EQ(log.find("Error reading message:"), std::string::npos) << log;
}

TEST_F(ChatLimitsTest, AClientThatAnswersEveryPingStays) {
  {
    ChatHarness chat(2, service::ChatLimits{.ping_interval = 40ms, .pong_timeout = 80ms});
    ChatClient& lively = chat.ConnectAndRegister(1);
    // Five pings answered take well past the pong timeout; the first three are answered with pongs,
    // the others with a text message, which answers as well as a pong does.
    int answered = 0;
    for (int round = 0; round < 5; ++round) {
      ASSERT_TRUE(WaitFor([&] { return CountOpcode(lively, 9) > answered; }, 5s))
          << "ping " << round << " did not come";
      lively.Send(round < 3 ? ClientFrame(kFin | 0xA, "") : ClientFrame(kFin | 1, "here"));
      ++answered;
      ASSERT_FALSE(lively.finished.load()) << "ended although it answered ping " << round;
    }
    EXPECT_EQ(chat.Clients(), 1u);
  }
  EXPECT_EQ(Stderr().find("Ping unanswered:"), std::string::npos);
}

TEST_F(ChatLimitsTest, AMessageOverTheSizeBoundIsRefusedWith1009) {
  {
    ChatHarness chat(1, service::ChatLimits{.max_message_size = 10});
    ChatClient& a = chat.ConnectAndRegister(1);
    a.Send(ClientFrame(kFin | 1, "0123456789"));
    ASSERT_TRUE(WaitFor([&] { return a.Texts().size() == 1; }));
    a.Send(ClientFrame(kFin | 1, "0123456789+"));
    ASSERT_TRUE(WaitFor([&] { return a.finished.load(); }));
    auto frames = a.Frames();
    ASSERT_TRUE(frames && frames->size() == 2);
    EXPECT_EQ(frames->at(0).payload, "0123456789");
    EXPECT_EQ(frames->at(1).opcode, 8);
    EXPECT_EQ(frames->at(1).payload, std::string("\x03\xf1", 2));  // 1009, no reason
  }
  EXPECT_EQ(CountChatLines(Stderr(), "Error reading message: websocket: read limit exceeded"), 1);
}

TEST_F(ChatLimitsTest, OverTheConnectionBoundTheUpgradeIsRefusedWith503) {
  {
    ChatHarness chat(1, service::ChatLimits{.max_connections = 1});
    ChatClient& first = chat.ConnectAndRegister(1);
    ChatClient& second = chat.Connect();
    ASSERT_TRUE(WaitFor([&] { return second.finished.load(); }));
    const std::string refusal = OnStrand(second.strand, [&] { return second.req.direct; });
    EXPECT_TRUE(refusal.starts_with("HTTP/1.1 503 Service Unavailable\r\n")) << refusal;
    EXPECT_TRUE(refusal.ends_with("\r\n\r\nService Unavailable\n")) << refusal;
    EXPECT_EQ(second.Written(), "") << "a WebSocket byte went out";

    // A place that is given back is taken by the next one.
    first.Hangup();
    ASSERT_TRUE(WaitFor([&] { return first.finished.load(); }));
    ChatClient& third = chat.ConnectAndRegister(1);
    EXPECT_TRUE(third.Written().starts_with(k101));
  }
  EXPECT_EQ(CountChatLines(Stderr(), "WebSocket upgrade failed: websocket: too many connections"), 1);
}

}  // namespace
}  // namespace vesk::testing
