// The keepalive's decisions for one connection, its tick, the error that ends an unanswered
// connection, and the limits taken from the chat settings.
#include <gtest/gtest.h>

#include "internal/service/chat_keepalive.h"

namespace vesk::service {
namespace {

using namespace std::chrono_literals;
using Clock = websocket::Conn::Clock;

// Every table case is judged against these: a ping is due after 1s of silence, and the connection
// ends 300ms after an unanswered ping.
const ChatLimits kLimits{.ping_interval = 1s, .pong_timeout = 300ms};

// One call of the keepalive decision: when it is made, whether something had arrived since the
// previous call, and the step it must return.
struct Look {
  Clock::duration at;  // since the start, when the connection was last heard from
  bool received;
  KeepaliveStep want;
};

struct StepCase {
  std::string name;
  std::vector<Look> looks;
};

// Each case is a sequence rather than a single call, because the right step depends on what
// earlier looks left in the state.
class KeepaliveSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(KeepaliveSteps, FollowSilenceAndAnswers) {
  const Clock::time_point start{};
  // One state object serves all looks of a case, so an earlier ping or answer affects the later
  // steps.
  KeepaliveState state{.heard = start};
  for (std::size_t i = 0; i < GetParam().looks.size(); ++i) {
    const Look& look = GetParam().looks[i];
    EXPECT_EQ(NextKeepaliveStep(state, look.received, start + look.at, kLimits), look.want) << "look " << i;
  }
}

using S = KeepaliveStep;
// The looks sit on both sides of the limits: 999ms waits and 1s pings; after that ping 1299ms
// waits and 1300ms ends. In the answered case, 1600ms is 600ms after the ping and would end the
// connection had the answer at 1200ms not cleared it; the next ping comes at 1200ms + 1s = 2200ms.
INSTANTIATE_TEST_SUITE_P(
    Table, KeepaliveSteps,
    ::testing::Values(
        StepCase{"silent_then_pinged", {{999ms, false, S::Wait}, {1s, false, S::Ping}, {1100ms, false, S::Wait}}},
        StepCase{"unanswered_ping_ends", {{1s, false, S::Ping}, {1299ms, false, S::Wait}, {1300ms, false, S::End}}},
        StepCase{"answer_clears_the_ping",
                 {{1s, false, S::Ping}, {1200ms, true, S::Wait}, {1600ms, false, S::Wait}, {2200ms, false, S::Ping}}},
        StepCase{"traffic_keeps_it_quiet", {{900ms, true, S::Wait}, {1800ms, true, S::Wait}, {2700ms, false, S::Wait}}},
        StepCase{"one_ping_per_silence", {{1s, false, S::Ping}, {1250ms, false, S::Wait}, {1290ms, false, S::Wait}}}),
    [](const auto& param_info) { return param_info.param.name; });

// The shorter span is the pong timeout in the first case (10s / 4 = 2500ms) and the ping interval
// in the second (400ms / 4 = 100ms). In the third, 8ms / 4 = 2ms is raised to the 5ms floor.
TEST(KeepaliveTick, IsAQuarterOfTheShorterSpanAndAtLeast5ms) {
  EXPECT_EQ(KeepaliveTick(ChatLimits{.ping_interval = 30s, .pong_timeout = 10s}), 2500ms);
  EXPECT_EQ(KeepaliveTick(ChatLimits{.ping_interval = 400ms, .pong_timeout = 10s}), 100ms);
  EXPECT_EQ(KeepaliveTick(ChatLimits{.ping_interval = 8ms, .pong_timeout = 8ms}), 5ms);
}

TEST(PingUnanswered, IsItsOwnKindAndNamesTheTimeout) {
  struct Case {
    ChatLimits::Duration timeout;
    std::string text;
  };
  for (const Case& c : {Case{10s, "websocket: no pong within 10s"}, Case{300ms, "websocket: no pong within 300ms"},
                        Case{1500us, "websocket: no pong within 1500us"}}) {
    errors::ErrorPtr err = PingUnanswered(c.timeout);
    EXPECT_EQ(err->text(), c.text);
    EXPECT_TRUE(IsPingUnanswered(*err));
  }
  // The same text in an ordinary error does not match, so the kind is not recognised by comparing
  // messages.
  EXPECT_FALSE(IsPingUnanswered(*errors::Text("websocket: no pong within 10s")));
}

TEST(ChatLimitsFrom, KeepsTheDefaultsOfWhatIsNotSet) {
  const ChatLimits none = ChatLimitsFrom({});
  EXPECT_EQ(none.write_timeout, websocket::kMessageWriteLimit);
  EXPECT_EQ(none.max_message_size, websocket::kReadLimit);
  EXPECT_EQ(none.max_connections, 0u);
  EXPECT_EQ(none.ping_interval.count(), 0);
  EXPECT_EQ(none.pong_timeout, kDefaultPongTimeout);

  const ChatLimits set = ChatLimitsFrom({.ping_interval = 2s,
                                         .pong_timeout = 700ms,
                                         .write_timeout = 3s,
                                         .max_message_size = 4096,
                                         .max_connections = 9});
  EXPECT_EQ(set.ping_interval, 2s);
  EXPECT_EQ(set.pong_timeout, 700ms);
  EXPECT_EQ(set.write_timeout, 3s);
  EXPECT_EQ(set.max_message_size, 4096u);
  EXPECT_EQ(set.max_connections, 9u);
}

TEST(ChatAdmission, CountsPlacesOnlyWithABound) {
  ChatAdmission unbounded;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(unbounded.Enter());
  unbounded.Exit();  // nothing counted, nothing to give back

  ChatAdmission two;
  two.set_limit(2);
  EXPECT_TRUE(two.Enter());
  EXPECT_TRUE(two.Enter());
  // A refused Enter must not take a place: if it did, three would be counted here, and the single
  // Exit below would still leave the bound of two full.
  EXPECT_FALSE(two.Enter());
  two.Exit();
  EXPECT_TRUE(two.Enter());
  EXPECT_FALSE(two.Enter());
}

}  // namespace
}  // namespace vesk::service
