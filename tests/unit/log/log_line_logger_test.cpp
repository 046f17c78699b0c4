// The standard line logger and the internal debug output.
#include <gtest/gtest.h>

#include <thread>

#include "errors/error.h"
#include "log/debug.h"
#include "log/line_logger.h"
#include "support/log_fakes.h"
#include "support/stack_names.h"

namespace vesk::log {
namespace {

using testing::FakeConsole;
using testing::FixedClock;

// Compares what two small writers send to a fake console with text spelled out in full, which
// works because a fixed clock supplies the time. The line logger joins its operands with single
// spaces behind a local time stamp. The debug output adds milliseconds, a tag, the call site and,
// if the context has one, the trace id, and can append a caller stack. Zone and environment
// settings outlast a test, so a test that changes them puts them back at its end.
TEST(LineLogger, GoldenLines) {
  testing::UseZone();
  auto sink = std::make_shared<FakeConsole>();
  LineLogger l(sink, FixedClock());
  l.Write({"Error reading message:", "websocket: close 1006 (abnormal closure): unexpected EOF"});
  l.Write({"one"});
  // An empty operand list still writes a line, and the space after the time stays.
  l.Write({});
  ASSERT_EQ(sink->writes().size(), 3u);
  EXPECT_EQ(sink->writes()[0],
            "2025/01/31 09:05:07 Error reading message: websocket: close 1006 (abnormal closure): unexpected EOF\n");
  EXPECT_EQ(sink->writes()[1], "2025/01/31 09:05:07 one\n");
  EXPECT_EQ(sink->writes()[2], "2025/01/31 09:05:07 \n");
}

TEST(LineLogger, UsesLocalTime) {
  // In this zone notation the sign is reversed, so -05:30 lies east of UTC: 09:05:07 plus 5:30
  // gives 14:35:07.
  testing::UseZone("XYZ-05:30");
  LineLogger l(std::make_shared<FakeConsole>(), FixedClock());
  EXPECT_EQ(l.Format({"a", "b"}), "2025/01/31 14:35:07 a b\n");
  testing::UseZone();
}

TEST(LineLogger, OperandsOfAnyKind) {
  testing::UseZone();
  auto sink = std::make_shared<FakeConsole>();
  LineLogger l(sink, FixedClock());
  l.Write({ValueText("WebSocket upgrade failed:"), ValueText(errors::Text("bad origin")), ValueText(3)});
  EXPECT_EQ(sink->all(), "2025/01/31 09:05:07 WebSocket upgrade failed: bad origin 3\n");
}

TEST(LineLogger, ConcurrentLinesStayWhole) {
  testing::UseZone();
  auto sink = std::make_shared<FakeConsole>();
  LineLogger l(sink, FixedClock());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value, because the loop goes on changing its own variable
    // while the threads run.
    threads.emplace_back([&l, t] {
      for (int i = 0; i < 50; ++i) l.Write({"Error writing message:", "t" + std::to_string(t)});
    });
  }
  for (auto& t : threads) t.join();
  std::vector<std::string> writes = sink->writes();
  ASSERT_EQ(writes.size(), 200u);
  for (const auto& w : writes) {
    // The fixed part is 44 bytes (20 for the time and its space, 23 for the words, 1 for the t);
    // the digit and the line feed make 46. Two interleaved lines would break this length.
    ASSERT_EQ(w.size(), 46u) << w;
    EXPECT_EQ(w.substr(0, 44), "2025/01/31 09:05:07 Error writing message: t");
    EXPECT_TRUE(w[44] >= '0' && w[44] <= '3' && w[45] == '\n') << w;
  }
}

TEST(DebugOutput, GoldenLine) {
  testing::UseZone();
  // This console passes for a terminal, yet the expected lines hold no colour codes.
  auto sink = std::make_shared<FakeConsole>(true);
  DebugOutput out(true, sink, FixedClock());
  Context ctx(TraceId::FromTraceparent("00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01").value());
  // One location serves both calls, so both lines must show this line's number and not that of
  // their own call.
  auto here = std::source_location::current();
  out.Line(&ctx, "missing configuration", here);
  out.Line(nullptr, "no trace", here);
  ASSERT_EQ(sink->writes().size(), 2u);
  std::string where = "log_line_logger_test.cpp:" + std::to_string(here.line());
  EXPECT_EQ(sink->writes()[0],
            "2025-01-31 09:05:07.042 [INTE] " + where + " {4bf92f3577b34da6a3ce929d0e0e4736} missing configuration\n");
  EXPECT_EQ(sink->writes()[1], "2025-01-31 09:05:07.042 [INTE] " + where + " no trace\n");
}

TEST(DebugOutput, ErrorLineCarriesCallerStack) {
  if (!testing::StackFramesAreNamed()) GTEST_SKIP() << testing::kUnnamedFrames;
  testing::UseZone();
  auto sink = std::make_shared<FakeConsole>();
  DebugOutput out(true, sink, FixedClock());
  // The heading shows this line's number while the stack shows that of the call below, so the
  // expected text needs both numbers.
  auto here = std::source_location::current();
  // clang-format off
  out.ErrorLine(nullptr, "write failed", here); const int line = __LINE__;
  // clang-format on
  std::string expected = "2025-01-31 09:05:07.042 [INTE] log_line_logger_test.cpp:" + std::to_string(here.line()) +
                         " write failed\nCaller Stack:\n1.  vesk::log::(anonymous "
                         "namespace)::DebugOutput_ErrorLineCarriesCallerStack_Test::TestBody()\n    " +
                         __FILE__ + ":" + std::to_string(line) + "\n";
  EXPECT_EQ(sink->all(), expected);
}

TEST(DebugOutput, NothingWhenSwitchedOff) {
  auto sink = std::make_shared<FakeConsole>();
  DebugOutput out(false, sink, FixedClock());
  out.Line(nullptr, "x", std::source_location::current());
  out.ErrorLine(nullptr, "y", std::source_location::current());
  EXPECT_TRUE(sink->writes().empty());
}

TEST(DebugOutput, SwitchValues) {
  struct Case {
    const char* value;
    bool on;
  };
  // Of these values no and off also switch the output on; the word false counts as off in capitals
  // too.
  const Case cases[] = {{nullptr, false}, {"", false},    {"0", false},  {"false", false}, {"FALSE", false},
                        {"1", true},      {"true", true}, {"yes", true}, {"no", true},     {"off", true}};
  for (const auto& c : cases) {
    if (c.value) testing::SetEnv("VESK_DEBUG", c.value);
    else testing::UnsetEnv("VESK_DEBUG");
    EXPECT_EQ(DebugSwitchOn(), c.on) << (c.value ? c.value : "(absent)");
  }
  testing::UnsetEnv("VESK_DEBUG");
}

}  // namespace
}  // namespace vesk::log
