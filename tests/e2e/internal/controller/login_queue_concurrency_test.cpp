// Logins waiting for the hashing workers, watched from inside: a verifier that holds every check until
// the test lets it finish shows that each answer leaves when its own check ends, and that logins past
// the bound are answered busy at once while the others still wait.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "auth/verifier.h"
#include "http/server/server.h"
#include "http/server/worker_pool.h"
#include "internal/service/auth_service.h"
#include "support/in_process_server.h"
#include "support/login_burst.h"

namespace vesk::testing {
namespace {

using namespace burst;
using namespace std::chrono_literals;

// Every check waits for a permit from the test and then rejects the pair.
class HeldChecks {
 public:
  bool Check() {
    std::unique_lock lock(mu_);
    ++started_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return permits_ > 0; });
    --permits_;
    return false;
  }
  void Reset() {
    std::lock_guard lock(mu_);
    started_ = 0;
    permits_ = 0;
  }
  void Permit(int n) {
    std::lock_guard lock(mu_);
    permits_ += n;
    changed_.notify_all();
  }
  // True when `n` checks have started within the limit.
  bool WaitStarted(int n, std::chrono::milliseconds limit = 20s) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, limit, [&] { return started_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  int started_ = 0;
  int permits_ = 0;
};

// The verifier that logins ask: every check is held by the test.
class HeldVerifier final : public auth::CredentialVerifier {
 public:
  explicit HeldVerifier(HeldChecks& checks) : checks_(checks) {}
  bool Verify(std::string_view, std::string_view) const override { return checks_.Check(); }

 private:
  HeldChecks& checks_;
};

class LoginQueueTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    checks_ = new HeldChecks;
    service::SetCredentialVerifier(std::make_shared<HeldVerifier>(*checks_));
    server_ = StartInProcessServer("login-queue", [](http::Server& s) { s.settings().error_log_enabled = false; });
    ASSERT_NE(server_, nullptr);
  }

  void SetUp() override { checks_->Reset(); }
  void TearDown() override {
    checks_->Permit(1 << 20);  // whatever still waits may finish
    server_->workers().set_max_waiting(http::WorkerPool::kUnbounded);
  }

  // True when `n` logins are in the workers' hands (running or waiting) within the limit.
  static bool WaitInFlight(std::size_t n) {
    for (int i = 0; i < 2000 && server_->workers().in_flight() != n; ++i) std::this_thread::sleep_for(10ms);
    return server_->workers().in_flight() == n;
  }

  static int port() { return server_->ports().at(0); }

  static std::vector<std::string> Logins(std::size_t n) {
    return std::vector<std::string>(n, LoginRequest("user1", "wrong"));
  }

  static inline HeldChecks* checks_ = nullptr;
  static inline http::Server* server_ = nullptr;
};

TEST_F(LoginQueueTest, EachAnswerLeavesWhenItsOwnCheckEnds) {
  // Far more logins than workers, so that most wait in the queue.
  constexpr std::size_t kLogins = 48;
  Burst burst(port(), Logins(kLogins));
  ASSERT_TRUE(checks_->WaitStarted(1));
  for (std::size_t finished = 1; finished <= 3; ++finished) {
    checks_->Permit(1);
    burst.ReadUntilClosed(finished, 20s);
    // This answer came while every other login still waits.
    EXPECT_EQ(burst.closed(), finished);
  }
  checks_->Permit(kLogins);
  burst.ReadUntilClosed(kLogins);
  ASSERT_EQ(burst.closed(), kLogins);
  for (const auto& a : burst.answers()) EXPECT_EQ(ParseResponse(a.bytes).body, kRejectedBody);
}

TEST_F(LoginQueueTest, LoginsPastTheBoundAreBusyAtOnceWhileTheOthersWait) {
  const std::size_t workers = server_->workers().threads();
  constexpr std::size_t kBound = 4;
  server_->workers().set_max_waiting(kBound);
  Burst held(port(), Logins(workers + kBound));
  ASSERT_TRUE(WaitInFlight(workers + kBound));
  ASSERT_TRUE(checks_->WaitStarted(static_cast<int>(workers)));

  Burst over(port(), Logins(2));
  over.ReadUntilClosed(2, 20s);
  ASSERT_EQ(over.closed(), 2u);
  for (const auto& a : over.answers()) {
    HttpResponse r = ParseResponse(a.bytes);
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.body, kBusyBody);
  }
  held.ReadUntilClosed(1, 0ms);
  EXPECT_EQ(held.closed(), 0u);  // none of the admitted logins was turned away or answered early

  checks_->Permit(static_cast<int>(workers + kBound));
  held.ReadUntilClosed(workers + kBound);
  ASSERT_EQ(held.closed(), workers + kBound);
  for (const auto& a : held.answers()) EXPECT_EQ(ParseResponse(a.bytes).body, kRejectedBody);
  EXPECT_TRUE(WaitInFlight(0));
}

}  // namespace
}  // namespace vesk::testing
