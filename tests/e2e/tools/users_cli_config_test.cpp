// vesk-users finds the server's configuration file and its auth.database as the server does, changes
// passwords, tells its version, and never creates a database except for `add`.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "auth/credential_store.h"
#include "cli/version.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace vesk::testing {
namespace {

namespace fs = std::filesystem;

class UsersCliConfig : public ::testing::Test {
 protected:
  RunResult users(std::vector<std::string> args, const std::string& input = "",
                  std::map<std::string, std::string> env = {}) {
    ProcessOptions o = Hermetic(dir_.path(), std::move(args));
    o.binary = VESK_USERS_BINARY;
    o.stdin_text = input;
    o.env = std::move(env);
    return RunToEnd(o);
  }
  // The emails of the database at `relative`, read directly.
  std::vector<std::string> emails(const std::string& relative) {
    auto [store, err] = auth::CredentialStore::Open(dir_ / relative, auth::OpenMode::ExistingOnly);
    if (err) return {"(" + err->text() + ")"};
    return store->List().first;
  }

  TempDir dir_;
};

TEST_F(UsersCliConfig, AddUsesTheConfiguredDatabaseAndTheServerLogsInWithIt) {
  dir_.Mkdir("data");
  dir_.Write("config.yaml", "server:\n  address: \"127.0.0.1:0\"\nauth: {database: data/users.db}\n");
  RunResult a = users({"add", "bob@example.com", "--cost", "min"}, "secret\n");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(emails("data/users.db"), std::vector<std::string>{"bob@example.com"});
  EXPECT_FALSE(fs::exists(dir_.path() / "users.db"));

  ServerProcess server(Hermetic(dir_.path()));
  int port = server.WaitForPort();
  ASSERT_GT(port, 0) << server.Stdout();
  HttpResponse r = HttpRequest(port, "GET", "/test/login?email=bob@example.com&password=secret");
  EXPECT_EQ(r.body, R"({"message":"Login successful","data":{"email":"bob@example.com"}})");
}

TEST_F(UsersCliConfig, TheFileIsFoundByTheServersOptionsAndVariablesAndDatabaseWins) {
  dir_.Mkdir("etc");
  dir_.Write("etc/vesk.yaml", "auth:\n  database: from-option.db\n");
  dir_.Write("other.toml", "[auth]\ndatabase = \"from-variable.db\"\n");
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string database;
  };
  const Case cases[] = {
      {{"--vesk.config.path", "etc", "--vesk.config.file=vesk.yaml"}, {}, "from-option.db"},
      {{}, {{"VESK_CONFIG_FILE", "other.toml"}}, "from-variable.db"},
      {{"--vesk.config.file", "etc/vesk.yaml"}, {{"VESK_CONFIG_FILE", "other.toml"}}, "from-option.db"},
      {{"--database", "given.db"}, {{"VESK_CONFIG_FILE", "other.toml"}}, "given.db"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"add", "u@x", "--cost", "min"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = users(args, "pw\n", c.env);
    ASSERT_EQ(r.status, 0) << c.database << ": " << r.err;
    EXPECT_EQ(emails(c.database), std::vector<std::string>{"u@x"}) << c.database;
    fs::remove(dir_.path() / c.database);
  }
}

TEST_F(UsersCliConfig, OnlyAddCreatesADatabase) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"list"}, {"remove", "u@x"}, {"passwd", "u@x"}}) {
    RunResult r = users(args, "pw\n");
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "vesk-users: open credential database \"users.db\": unable to open database file\n");
    EXPECT_FALSE(fs::exists(dir_.path() / "users.db")) << args[0];
  }
}

TEST_F(UsersCliConfig, PasswdChangesThePasswordOfAPresentUser) {
  ASSERT_EQ(users({"add", "u@x", "--cost", "min"}, "old\n").status, 0);
  RunResult r = users({"passwd", "u@x", "--cost", "min"}, "new\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  auto [store, err] = auth::CredentialStore::Open(dir_ / "users.db");
  ASSERT_EQ(err, nullptr);
  EXPECT_TRUE(store->Verify("u@x", "new"));
  EXPECT_FALSE(store->Verify("u@x", "old"));

  RunResult missing = users({"passwd", "v@x", "--cost", "min"}, "pw\n");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "vesk-users: user \"v@x\" does not exist\n");
  RunResult empty = users({"passwd", "u@x"}, "\n");
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "vesk-users: the password must not be empty\n");
}

TEST_F(UsersCliConfig, VersionAndHelpNameTheNewCommands) {
  RunResult v = users({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "vesk-users " + std::string(cli::Version()) + "\n");
  RunResult h = users({"--help"});
  EXPECT_NE(h.out.find("    vesk-users passwd EMAIL [--database PATH] [--cost interactive|min]\n"), std::string::npos);
  EXPECT_NE(h.out.find("    vesk-users --version\n"), std::string::npos);
}

TEST_F(UsersCliConfig, AConfigurationThatCannotBeReadFailsWithTheServersMessage) {
  dir_.Write("config.json", "{\"auth\": ");
  RunResult r = users({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("vesk-users: load config file \"", 0), 0u) << r.err;
  dir_.Write("config.json", "{\"auth\": {\"database\": [1]}}");
  r = users({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("vesk-users: invalid value of key \"database\" for auth setting \"database\"", 0), 0u) << r.err;
}

}  // namespace
}  // namespace vesk::testing
