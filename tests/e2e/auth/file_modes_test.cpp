// The modes of the files vesk and vesk-users create: the user database is the owner's alone, log files
// the owner's to write and the group's to read, and the umask can only take more away.
#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "support/server_process.h"
#include "support/system.h"

namespace vesk::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

unsigned mode_of(const fs::path& p) {
  EXPECT_TRUE(fs::exists(p)) << p;
  return FileMode(p);
}

// Sets the umask that the started programs inherit, for one test.
class UmaskFor {
 public:
  explicit UmaskFor(unsigned mask) : old_(SetUmask(mask)) {}
  ~UmaskFor() { SetUmask(old_); }

 private:
  unsigned old_;
};

class FileModeTest : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    if (!FileModesExist()) GTEST_SKIP() << "files have no POSIX permission bits here";
  }
  unsigned database_mode() const { return 0600 & ~GetParam(); }
  unsigned log_mode() const { return 0640 & ~GetParam(); }

  ProcessOptions Hermetic() const {
    ProcessOptions o;
    o.cwd = dir_.path();
    o.unset_env = {"VESK_CONFIG_FILE", "VESK_CONFIG_PATH", "VESK_MODE", "VESK_DEBUG"};
    return o;
  }

  TempDir dir_;
};

TEST_P(FileModeTest, DatabaseMadeByTheToolIsOwnerOnly) {
  UmaskFor mask(GetParam());
  ProcessOptions o = Hermetic();
  o.binary = VESK_USERS_BINARY;
  o.args = {"add", "user1", "--cost", "min"};
  o.stdin_text = "pw\n";
  RunResult r = RunToEnd(o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(mode_of(dir_.path() / "users.db"), database_mode());
}

TEST_P(FileModeTest, DatabaseAndLogFilesMadeByTheServer) {
  UmaskFor mask(GetParam());
  dir_.Write("config.yaml", "server:\n  address: 127.0.0.1:0\n  logPath: logs\n  accessLogEnabled: true\n");
  ServerProcess server(Hermetic());
  int port = server.WaitForPort();
  ASSERT_GT(port, 0) << server.Stdout();
  EXPECT_EQ(mode_of(dir_.path() / "users.db"), database_mode());

  // One request writes the access log and, rejected, the error log.
  EXPECT_EQ(HttpRequest(port, "GET", "/test/login?email=a&password=b").status, 401);
  std::size_t logs = 0;
  for (int i = 0; i < 200 && logs < 2; ++i) {  // the access log is written after the answer
    logs = 0;
    for (const auto& e : fs::directory_iterator(dir_.path() / "logs")) logs += e.is_regular_file() ? 1 : 0;
    if (logs < 2) std::this_thread::sleep_for(25ms);
  }
  ASSERT_GE(logs, 2u);
  for (const auto& e : fs::directory_iterator(dir_.path() / "logs")) {
    EXPECT_EQ(mode_of(e.path()), log_mode()) << e.path();
  }
  server.Kill();
}

INSTANTIATE_TEST_SUITE_P(Umasks, FileModeTest, ::testing::Values(0, 022, 027, 077), [](const auto& param_info) {
  char name[16];
  std::snprintf(name, sizeof name, "umask%03o", static_cast<unsigned>(param_info.param));
  return std::string(name);
});

}  // namespace
}  // namespace vesk::testing
