#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "auth/credential_store.h"
#include "support/child_process.h"
#include "support/lines.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vesk::testing::ReadFile;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

class UsersCli : public ::testing::Test {
 protected:
  std::string db() const { return (dir_ / "users.db").string(); }

  // Runs vesk-users in the temporary directory with `input` as its standard input.
  Result run(const std::vector<std::string>& args, const std::string& input = "") {
    const fs::path in = dir_ / ".stdin", out = dir_ / ".stdout", err = dir_ / ".stderr";
    std::ofstream(in, std::ios::binary) << input;
    Result r;
    {
      vesk::testing::ChildProcess child({.binary = VESK_USERS_BINARY,
                                         .args = args,
                                         .cwd = dir_,
                                         .stdin_file = in,
                                         .stdout_file = out,
                                         .stderr_file = err});
      std::optional<int> status = child.Wait(std::chrono::seconds(30));
      if (!status) ADD_FAILURE() << "vesk-users did not finish";  // the child is killed on the way out
      r.status = status.value_or(-1);
    }
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
  }

  Result add(const std::string& email, const std::string& password) {
    return run({"add", email, "--database", db(), "--cost", "min"}, password + "\n");
  }

  vesk::testing::TempDir temp_;
  const fs::path dir_ = temp_.path();
};

TEST_F(UsersCli, AddReadsThePasswordFromStandardInputAndListShowsTheUsers) {
  Result a = add("user1", "first secret");
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, "");
  EXPECT_EQ(a.err, "");
  Result b = run({"add", "Alice@example.com", "--database", db(), "--cost", "min"}, "second\nignored line\n");
  EXPECT_EQ(b.status, 0) << b.err;

  Result list = run({"list", "--database", db()});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out, "Alice@example.com\nuser1\n");
  EXPECT_EQ(list.err, "");

  // The stored passwords are the first lines, without their line feeds.
  auto [store, err] = vesk::auth::CredentialStore::Open(db());
  ASSERT_EQ(err, nullptr);
  EXPECT_TRUE(store->Verify("user1", "first secret"));
  EXPECT_TRUE(store->Verify("Alice@example.com", "second"));
  EXPECT_FALSE(store->Verify("Alice@example.com", "second\n"));
  EXPECT_EQ(ReadFile(db()).find("first secret"), std::string::npos);
}

TEST_F(UsersCli, DefaultCostIsInteractive) {
  Result a = run({"add", "user1", "--database", db()}, "pw\n");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_NE(ReadFile(db()).find("$argon2id$v=19$m=65536,t=2,p=1$"), std::string::npos);
}

TEST_F(UsersCli, DefaultDatabaseIsUsersDbInTheWorkingDirectory) {
  Result a = run({"add", "user1", "--cost", "min"}, "pw\n");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_TRUE(fs::exists(dir_ / "users.db"));
  EXPECT_EQ(run({"list"}).out, "user1\n");
}

TEST_F(UsersCli, DuplicateAddFails) {
  ASSERT_EQ(add("user1", "pw").status, 0);
  Result dup = add("user1", "other");
  EXPECT_EQ(dup.status, 1);
  EXPECT_EQ(dup.out, "");
  EXPECT_EQ(dup.err, "vesk-users: user \"user1\" already exists\n");
}

TEST_F(UsersCli, RemoveDeletesAndRemovingAMissingUserFails) {
  ASSERT_EQ(add("user1", "pw").status, 0);
  ASSERT_EQ(add("user2", "pw").status, 0);
  Result removed = run({"remove", "user1", "--database", db()});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "");
  EXPECT_EQ(run({"list", "--database", db()}).out, "user2\n");

  Result missing = run({"remove", "user1", "--database", db()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "vesk-users: user \"user1\" does not exist\n");
}

TEST_F(UsersCli, EmptyOrMissingPasswordIsRefused) {
  const std::pair<std::string, std::string> cases[] = {
      {"\n", "vesk-users: the password must not be empty\n"},
      {"\nsecond line\n", "vesk-users: the password must not be empty\n"},
      {"", "vesk-users: no password on standard input\n"},
  };
  for (const auto& [input, message] : cases) {
    Result r = run({"add", "user1", "--database", db(), "--cost", "min"}, input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, message);
  }
  EXPECT_EQ(run({"list", "--database", db()}).out, "");
}

TEST_F(UsersCli, UnusableDatabasePathsFail) {
  fs::create_directory(dir_ / "a-directory");
  std::ofstream(dir_ / "garbage.db") << std::string(2000, 'g');
  const std::pair<std::string, std::string> cases[] = {
      {(dir_ / "a-directory").string(), "unable to open database file"},
      {(dir_ / "missing" / "users.db").string(), "unable to open database file"},
      {(dir_ / "garbage.db").string(), "file is not a database"},
  };
  for (const auto& [path, reason] : cases) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list", "--database", path},
                                                 std::vector<std::string>{"remove", "x", "--database", path},
                                                 std::vector<std::string>{"add", "x", "--database", path}}) {
      Result r = run(args, "pw\n");
      EXPECT_EQ(r.status, 1) << args[0] << " " << path;
      EXPECT_EQ(r.err, "vesk-users: open credential database \"" + path + "\": " + reason + "\n");
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST_F(UsersCli, BadCommandLinesFailWithUsageHint) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "no command given"},
      {{"bogus"}, "unknown command \"bogus\""},
      {{"add"}, "add takes one EMAIL"},
      {{"add", "a", "b"}, "add takes one EMAIL"},
      {{"remove"}, "remove takes one EMAIL"},
      {{"list", "extra"}, "list takes no arguments"},
      {{"list", "--cost", "min"}, "unknown option \"cost\" for list"},
      {{"add", "a", "--frobnicate"}, "unknown option \"frobnicate\" for add"},
      {{"add", "a", "--cost", "huge"}, "--cost must be interactive or min, not \"huge\""},
      {{"add", "a", "--database"}, "--database needs a path"},
      {{"list", "--database="}, "--database needs a path"},
  };
  for (const auto& [args, message] : cases) {
    Result r = run(args, "pw\n");
    EXPECT_EQ(r.status, 2) << message;
    EXPECT_EQ(r.err, "vesk-users: " + message + "\nRun 'vesk-users --help' for usage.\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(dir_ / "users.db"));  // nothing was opened or created
}

TEST_F(UsersCli, HelpPrintsUsage) {
  for (const char* flag : {"-h", "--help"}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{flag}, std::vector<std::string>{"add", "x", flag}}) {
      Result r = run(args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out.rfind("USAGE\n    vesk-users add EMAIL [--database PATH] [--cost interactive|min]\n"
                            "    vesk-users remove EMAIL [--database PATH]\n"
                            "    vesk-users list [--database PATH]\n",
                            0),
                0u)
          << r.out;
      EXPECT_EQ(r.err, "");
    }
  }
}

#ifndef _WIN32  // pseudo-terminals are POSIX; the Windows console has tests of its own (platform)
// Waits for `pid` to end, at most about 30 s; a child still running then is killed.
int wait_for(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 3000; ++i) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  ADD_FAILURE() << "vesk-users did not finish";
  return -1;
}

// On a terminal the prompt appears, and the typed password is not echoed back.
TEST_F(UsersCli, PasswordTypedAtATerminalIsNotEchoed) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  const std::string database = db();
  if (pid == 0) {
    execl(VESK_USERS_BINARY, VESK_USERS_BINARY, "add", "user1", "--database", database.c_str(), "--cost", "min",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  bool typed = false;
  for (int i = 0; i < 500; ++i) {  // at most about 10 s
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buf[256];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;  // the child closed the terminal
      screen.append(buf, static_cast<std::size_t>(n));
    }
    if (!typed && screen.find("Password: ") != std::string::npos) {
      ASSERT_EQ(write(master, "tty secret\n", 11), 11);
      typed = true;
    }
  }
  EXPECT_EQ(wait_for(pid), 0) << screen;
  close(master);
  EXPECT_TRUE(typed) << screen;
  EXPECT_EQ(screen, "Password: \r\n");

  auto [store, err] = vesk::auth::CredentialStore::Open(database);
  ASSERT_EQ(err, nullptr);
  EXPECT_TRUE(store->Verify("user1", "tty secret"));
}
#endif

}  // namespace
