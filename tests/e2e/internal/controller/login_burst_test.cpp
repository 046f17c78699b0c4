// Bursts of logins against the real binary with two hashing workers and a user whose hash has the
// default cost: answers leave as their own checks end, the waiting queue is bounded by
// auth.maxPendingLogins, and a shutdown in the middle still answers every check that finished in time.
#include <signal.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "support/login_burst.h"
#include "support/server_process.h"

namespace vesk::testing {
namespace {

using namespace burst;

class LoginBurstTest : public ::testing::Test {
 protected:
  void Start(const std::string& config) {
    AddCostlyUser(dir_.path() / "users.db", "user1", "right");
    dir_.Write("config.yaml", config);
    ProcessOptions o;
    o.cwd = dir_.path();
    o.unset_env = {"VESK_CONFIG_FILE", "VESK_CONFIG_PATH", "VESK_MODE", "VESK_DEBUG"};
    server_ = StartWithTwoWorkers(o);
    port_ = server_->WaitForPort();
    ASSERT_GT(port_, 0) << server_->Stdout();
  }
  void TearDown() override {
    if (server_) server_->Kill();
  }

  std::vector<std::string> WrongPasswords(std::size_t n) const {
    return std::vector<std::string>(n, LoginRequest("user1", "wrong"));
  }

  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
  int port_ = 0;
};

TEST_F(LoginBurstTest, FirstAnswersArriveLongBeforeTheLast) {
  Start("server:\n  address: 127.0.0.1:0\n");
  constexpr std::size_t kLogins = 12;  // six rounds of two checks
  const auto sent = Clock::now();
  Burst burst(port_, WrongPasswords(kLogins));
  burst.ReadUntilClosed(kLogins);
  ASSERT_EQ(burst.closed(), kLogins);
  std::vector<Clock::time_point> arrivals;
  for (const auto& a : burst.answers()) {
    EXPECT_EQ(ParseResponse(a.bytes).body, kRejectedBody);
    ASSERT_TRUE(a.arrived) << a.bytes;
    arrivals.push_back(*a.arrived);
  }
  std::sort(arrivals.begin(), arrivals.end());
  // Each answer waits only for its own check: the first comes after one round, the last after all six.
  // Sent together, the first would come with the last.
  EXPECT_LT(arrivals.front() - sent, (arrivals.back() - sent) / 2);
  EXPECT_LT(arrivals[1] - sent, arrivals[kLogins - 2] - sent);
}

TEST_F(LoginBurstTest, LoginsPastTheBoundAnswerBusyAtOnce) {
  constexpr std::size_t kBound = 3, kWorkers = 2, kLogins = 24;
  Start("server:\n  address: 127.0.0.1:0\nauth:\n  maxPendingLogins: 3\n");
  // All are sent within a millisecond or so, a check takes tens of them: most arrive while kWorkers +
  // kBound checks are in flight. How many exactly depends on the scheduler, so the count is a range.
  Burst burst(port_, WrongPasswords(kLogins));
  burst.ReadUntilClosed(kLogins);
  std::size_t rejected = 0, busy = 0;
  for (const auto& a : burst.answers()) {
    HttpResponse r = ParseResponse(a.bytes);
    if (r.status == 401 && r.body == kRejectedBody) ++rejected;
    if (r.status == 503) {
      ++busy;
      EXPECT_EQ(r.reason, "Service Unavailable");
      EXPECT_EQ(r.Header("Content-Type"), "application/json");
      EXPECT_EQ(r.body, kBusyBody);
    }
  }
  EXPECT_EQ(rejected + busy, kLogins) << "every login is answered, checked or refused";
  EXPECT_GE(rejected, kBound + kWorkers);
  EXPECT_GE(busy, 1u);
  // The bound counts logins in flight, not logins ever made: once they are done, a new one is checked.
  EXPECT_EQ(HttpRequest(port_, "GET", "/test/login?email=user1&password=right").status, 200);
}

TEST_F(LoginBurstTest, ShutdownMidBurstAnswersEveryCheckThatFinishedInTime) {
  Start("server:\n  address: 127.0.0.1:0\n  gracefulShutdownTimeout: 2\n");
  // 200 checks of the default cost on two workers take far longer than the two seconds allowed.
  constexpr std::size_t kLogins = 200;
  Burst burst(port_, WrongPasswords(kLogins));
  burst.ReadUntilClosed(1);  // the burst is under way
  ASSERT_GE(burst.closed(), 1u);
  ASSERT_TRUE(server_->WaitUntilHandling(SIGINT));
  server_->Signal(SIGINT);
  const auto signalled = Clock::now();
  burst.ReadUntilClosed(kLogins);
  std::optional<int> status = server_->Wait();
  ASSERT_EQ(status, 0) << server_->Stdout();
  EXPECT_EQ(burst.closed(), kLogins);
  std::size_t answered = 0, answered_while_stopping = 0;
  for (const auto& a : burst.answers()) {
    if (a.bytes.empty()) continue;  // cut off at the deadline
    ++answered;
    EXPECT_TRUE(a.arrived) << a.bytes;
    if (a.arrived && *a.arrived > signalled) ++answered_while_stopping;
    // Whatever was sent is a whole answer, never a part of one.
    HttpResponse r = ParseResponse(a.bytes);
    EXPECT_EQ(r.status, 401) << a.bytes;
    EXPECT_EQ(r.body, kRejectedBody) << a.bytes;
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(kRejectedBody.size()));
  }
  // Checks that ended within the graceful time were answered; the rest were cut off at the deadline.
  EXPECT_GT(answered_while_stopping, 0u) << server_->Stdout();
  EXPECT_LT(answered, kLogins) << "the burst should outlast the deadline";
  EXPECT_NE(server_->Stdout().find("context deadline exceeded"), std::string::npos) << server_->Stdout();
}

}  // namespace
}  // namespace vesk::testing
