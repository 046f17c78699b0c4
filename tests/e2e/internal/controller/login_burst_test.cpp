// Bursts of logins against the real binary with two hashing workers and a user whose hash has the
// default cost: answers leave as their own checks end, the waiting queue is bounded by
// auth.maxPendingLogins, and a shutdown in the middle still answers every check that finished in time.
#include <signal.h>

#include <algorithm>
#include <thread>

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

  // The connections the server holds open, as its metrics answer counts them.
  static std::size_t OpenConnections(const std::string& metrics) {
    const std::string name = "\nvesk_http_open_connections ";
    std::size_t at = metrics.find(name);
    EXPECT_NE(at, std::string::npos) << metrics;
    return at == std::string::npos ? 0 : std::stoul(metrics.substr(at + name.size()));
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
  Start("server:\n  address: 127.0.0.1:0\n  gracefulShutdownTimeout: 2\n  metricsPath: /metrics\n");
  // 200 checks of the default cost on two workers take far longer than the two seconds allowed.
  constexpr std::size_t kLogins = 200;
  // Kept alive, so that the server holds every connection of the burst until the shutdown.
  Burst burst(port_, std::vector<std::string>(kLogins, LoginRequest("user1", "wrong", /*keep_alive=*/true)));
  // The shutdown closes at once a connection the server has not taken in yet, as an idle one. On a
  // starved host that could be most of the burst, which would then end before the deadline. So the
  // signal waits until the server holds all of them, and the one that asks.
  Client scrape(port_);
  std::size_t held = 0;
  const auto taken_in_by = Clock::now() + std::chrono::seconds(30);
  while (held < kLogins + 1 && Clock::now() < taken_in_by) {
    ASSERT_TRUE(scrape.Send("GET /metrics HTTP/1.1\r\nHost: " + Client::Host(port_) + "\r\n\r\n"));
    std::optional<HttpResponse> metrics = scrape.ReadResponse();
    ASSERT_TRUE(metrics);
    held = OpenConnections(metrics->body);
    if (held < kLogins + 1) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(held, kLogins + 1) << server_->Stdout();
  burst.ReadUntilClosed(kLogins, std::chrono::milliseconds(100));  // takes the answers so far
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
