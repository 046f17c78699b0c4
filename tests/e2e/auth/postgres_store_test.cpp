// Two vesk instances on one private PostgreSQL: a user that vesk-users adds logs in on both; a database
// that stops answers with the unavailable envelope, and logins work again once it is back, without a
// restart of vesk. The URL's password shows nowhere.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/http_client.h"
#include "support/postgres_server.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace vesk::testing {
namespace {

const std::string kUnavailable = R"({"code":1002,"message":"login service unavailable, try again later","data":null})";
const std::string kRejected = R"({"code":61,"message":"invalid email or password","data":null})";

RunResult Users(const std::vector<std::string>& args, const std::string& input = "") {
  ProcessOptions o;
  o.binary = VESK_USERS_BINARY;
  o.args = args;
  o.stdin_text = input;
  return RunToEnd(o);
}

struct Instance {
  explicit Instance(const std::string& url) {
    dir.Write("config.yaml", "server:\n  address: \"127.0.0.1:0\"\nauth:\n  database: \"" + url + "\"\n");
    process = std::make_unique<ServerProcess>(Hermetic(dir.path()));
    port = process->WaitForPort();
  }
  HttpResponse Login(const std::string& email, const std::string& password) const {
    return HttpRequest(port, "GET", "/test/login?email=" + email + "&password=" + password);
  }
  TempDir dir;
  std::unique_ptr<ServerProcess> process;
  int port = 0;
};

class PostgresStore : public ::testing::Test {
 protected:
  PostgresServer& pg_ = PostgresServer::Shared();
  const std::string url_ = pg_.Url(pg_.CreateDatabase());
};

TEST_F(PostgresStore, UsersAddedWithTheToolLogInOnEveryInstance) {
  RunResult added = Users({"add", "ann@example.com", "--database", url_, "--cost", "min"}, "first secret\n");
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(Users({"add", "ann@example.com", "--database", url_, "--cost", "min"}, "x\n").err,
            "vesk-users: user \"ann@example.com\" already exists\n");
  ASSERT_EQ(Users({"add", "bob", "--database", url_, "--cost", "min"}, "second\n").status, 0);
  RunResult list = Users({"list", "--database", url_});
  EXPECT_EQ(list.out, "ann@example.com\nbob\n");

  Instance a(url_), b(url_);
  ASSERT_GT(a.port, 0) << a.process->Stdout();
  ASSERT_GT(b.port, 0) << b.process->Stdout();
  for (const Instance* in : {&a, &b}) {
    HttpResponse ok = in->Login("ann@example.com", "first%20secret");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, R"({"message":"Login successful","data":{"email":"ann@example.com"}})");
    EXPECT_EQ(in->Login("ann@example.com", "wrong").body, kRejected);
    EXPECT_EQ(in->Login("nobody", "first%20secret").body, kRejected);
  }
  ASSERT_EQ(Users({"remove", "bob", "--database", url_}).status, 0);
  EXPECT_EQ(a.Login("bob", "second").status, 401);
  EXPECT_EQ(Users({"remove", "bob", "--database", url_}).err, "vesk-users: user \"bob\" does not exist\n");

  // passwd changes the hash every instance reads; an unknown user is refused.
  ASSERT_EQ(Users({"passwd", "ann@example.com", "--database", url_, "--cost", "min"}, "new secret\n").status, 0);
  EXPECT_EQ(b.Login("ann@example.com", "first%20secret").status, 401);
  EXPECT_EQ(a.Login("ann@example.com", "new%20secret").status, 200);
  EXPECT_EQ(Users({"passwd", "bob", "--database", url_, "--cost", "min"}, "x\n").err,
            "vesk-users: user \"bob\" does not exist\n");
}

TEST_F(PostgresStore, ADatabaseThatStopsAnswersUnavailableUntilItIsBack) {
  ASSERT_EQ(Users({"add", "carol", "--database", url_, "--cost", "min"}, "pw\n").status, 0);
  Instance a(url_), b(url_);
  ASSERT_GT(a.port, 0) << a.process->Stdout();
  ASSERT_EQ(a.Login("carol", "pw").status, 200);

  pg_.Stop();
  for (const Instance* in : {&a, &b}) {
    HttpResponse down = in->Login("carol", "pw");
    EXPECT_EQ(down.status, 503);
    EXPECT_EQ(down.body, kUnavailable);
  }
  RunResult tool = Users({"list", "--database", url_});
  EXPECT_EQ(tool.status, 1);
  EXPECT_EQ(tool.err.find(pg_.password()), std::string::npos) << tool.err;
  pg_.Start();
  for (const Instance* in : {&a, &b}) {
    EXPECT_TRUE(WaitFor([&] { return in->Login("carol", "pw").status == 200; }, std::chrono::seconds(10)));
    EXPECT_EQ(in->process->Stdout().find(pg_.password()), std::string::npos);
  }
}

TEST_F(PostgresStore, AnUnreachableDatabaseAtStartIsAFatalErrorWithoutThePassword) {
  const std::string url = "postgresql://vesk:hunter2@127.0.0.1:1/none";
  Instance a(url);
  std::optional<int> status = a.process->Wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  EXPECT_NE(a.process->Stdout().find("credential database unreachable"), std::string::npos) << a.process->Stdout();
  EXPECT_EQ(a.process->Stdout().find("hunter2"), std::string::npos);
}

}  // namespace
}  // namespace vesk::testing
