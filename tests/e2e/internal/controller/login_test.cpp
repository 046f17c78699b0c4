// GET /test/login end to end: accepted and rejected logins, the exact body bytes.
#include <gtest/gtest.h>

#include "support/server_process.h"

namespace vesk::testing {
namespace {

class LoginTest : public ::testing::Test {
 protected:
  // Users go into the database before the process starts in the same directory. An assertion that
  // fails here skips the test body, but TearDown still runs.
  void SetUp() override {
    AddUser(dir_.path() / "users.db", "user1", "s3cret pass");
    AddUser(dir_.path() / "users.db", "a<b>&c", "pw");
    server_ = std::make_unique<ServerProcess>(ProcessOptions{.cwd = dir_.path()});
    port_ = server_->WaitForPort();
    ASSERT_GT(port_, 0) << server_->Stdout();
  }
  void TearDown() override {
    if (server_) server_->Kill();
  }

  // Members are destroyed in reverse order, so the directory outlives the process that works in
  // it.
  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
  int port_ = 0;
};

TEST_F(LoginTest, AcceptedLoginAnswersTheExactJson) {
  // The plus sign in the query stands for the space in the stored password.
  HttpResponse r = HttpRequest(port_, "GET", "/test/login?email=user1&password=s3cret+pass");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.body, R"({"message":"Login successful","data":{"email":"user1"}})");
  EXPECT_EQ(r.Header("Trace-Id")->size(), 32u);
}

TEST_F(LoginTest, EmailWithTagsIsEscapedAndPasswordNeverEchoed) {
  HttpResponse r = HttpRequest(port_, "GET", "/test/login?email=a%3Cb%3E%26c&password=pw");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"message":"Login successful","data":{"email":"a\u003cb\u003e\u0026c"}})");
  EXPECT_EQ(r.body.find("pw"), std::string::npos);
}

struct Rejected {
  std::string target;
};

// Inherits the fixture, so each rejected pair runs against its own fresh server and database.
class RejectedLoginTest : public LoginTest, public ::testing::WithParamInterface<Rejected> {};

TEST_P(RejectedLoginTest, AnswersTheSame401Envelope) {
  HttpResponse r = HttpRequest(port_, "GET", GetParam().target);
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.body, R"({"code":61,"message":"invalid email or password","data":null})");
}

// A wrong password, an unknown user with user1's password, and user1 in capitals: one shared body
// means the answer does not tell which part failed.
INSTANTIATE_TEST_SUITE_P(Pairs, RejectedLoginTest,
                         ::testing::Values(Rejected{"/test/login?email=user1&password=wrong"},
                                           Rejected{"/test/login?email=nobody&password=s3cret+pass"},
                                           Rejected{"/test/login?email=USER1&password=s3cret+pass"}));

TEST_F(LoginTest, MissingParametersAnswerTheValidationEnvelope) {
  HttpResponse none = HttpRequest(port_, "GET", "/test/login");
  // A validation failure still has status 200; only the code in the body marks it. With both
  // parameters missing, just the email is reported.
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, R"({"code":51,"message":"The Email field is required","data":null})");
  HttpResponse no_password = HttpRequest(port_, "GET", "/test/login?email=user1");
  EXPECT_EQ(no_password.body, R"({"code":51,"message":"The Password field is required","data":null})");
}

}  // namespace
}  // namespace vesk::testing
