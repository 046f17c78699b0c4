// A hang-up signal (what `systemctl reload` and log rotators send) reopens the log files and says so
// in one INFO line; the server goes on serving.
#include <signal.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/configured_server.h"
#include "support/lines.h"

namespace vesk::testing {
namespace {

#ifdef SIGHUP  // a POSIX signal; Windows has none of the kind
namespace fs = std::filesystem;

using HangUpTest = ConfiguredServerTest;

// The one server log file in `dir` (its name is the date), or an empty path.
fs::path ServerLog(const fs::path& dir) {
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.size() == 14 && name.ends_with(".log")) return e.path();
  }
  return {};
}

TEST_F(HangUpTest, ReopensTheLogFilesAndKeepsServing) {
  Start("  logPath: logs\n");
  // The store's line is written at the end of the start, after the hang-up watch began.
  ASSERT_TRUE(server_->WaitForOutput("serving logins from credential store")) << server_->Stdout();
  const fs::path logs = dir_.path() / "logs";
  const fs::path log = ServerLog(logs);
  ASSERT_FALSE(log.empty());
  fs::rename(log, logs / "rotated.log");  // as a rotator moves the file away

  server_->Signal(SIGHUP);
  const std::string line = "[INFO] pid[" + std::to_string(server_->pid()) + "]: log files reopened on signal: hangup\n";
  ASSERT_TRUE(server_->WaitForOutput(line)) << server_->Stdout();
  EXPECT_EQ(HttpRequest(port_, "GET", "/test/login?email=a&password=b").status, 401);

  // The line went into a new file of the old name; the moved file was left alone.
  EXPECT_NE(ReadFile(log).find(line), std::string::npos);
  EXPECT_EQ(ReadFile(logs / "rotated.log").find("reopened"), std::string::npos);
  EXPECT_EQ(Interrupt(*server_), 0);
}
#endif

}  // namespace
}  // namespace vesk::testing
