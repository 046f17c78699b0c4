// The error logger and its stack mode, made once while many requests write their first entries at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "errors/error.h"
#include "log/request_loggers.h"
#include "support/log_fakes.h"

namespace vesk::log {
namespace {

TEST(RequestLoggersConcurrency, FirstErrorEntriesFromManyThreadsShareOneLoggerAndMode) {
  testing::UseZone();
  testing::SetEnv("VESK_STACK_MODE", "detail");
  auto console = std::make_shared<testing::FakeConsole>();
  Logger server;
  server.SetConsole(console);
  // The fixed clock gives every entry the same timestamp, which the whole-text comparison at the
  // end depends on.
  server.SetClock(testing::FixedClock());
  RequestLoggers loggers(server, RequestLogSettings{});
  RequestLogRecord r;
  r.status = 500;
  r.method = "GET";
  r.uri = "/x";
  // All threads log this one error, so the stack lines cannot differ from one writer to the next.
  r.error = errors::NewCode(errors::codes::InternalPanic, "boom");
  constexpr int kThreads = 8;
  constexpr int kEntries = 20;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEntries; ++i) loggers.Log(nullptr, r);
    });
  }
  for (auto& t : threads) t.join();
  // Unset before the mode is read, so Detail can only come from a value kept while the variable
  // was still set.
  testing::UnsetEnv("VESK_STACK_MODE");
  EXPECT_EQ(loggers.ErrorStackMode(), StackMode::Detail);
  const std::vector<std::string> writes = console->writes();
  // 8 threads times 20 entries is 160 writes, so each entry must reach the console as a single
  // write.
  ASSERT_EQ(writes.size(), static_cast<std::size_t>(kThreads * kEntries));
  for (const std::string& w : writes) EXPECT_EQ(w, writes.front());
}

}  // namespace
}  // namespace vesk::log
