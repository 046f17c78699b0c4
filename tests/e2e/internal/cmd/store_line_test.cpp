// At start the program names its version and the credential database it opened, in one INFO line of
// the server logger after the route table, and says when it has just made that database.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/version.h"
#include "support/configured_server.h"

namespace vesk::testing {
namespace {

using StoreLineTest = ConfiguredServerTest;

std::string platform_path(const std::filesystem::path& p) { return std::filesystem::weakly_canonical(p).string(); }

TEST_F(StoreLineTest, NamesTheVersionAndTheAbsolutePathAfterTheRouteTable) {
  dir_.Mkdir("data");
  Start("auth:\n  database: data/users.db\n");
  const std::string path = platform_path(dir_.path() / "data" / "users.db");
  const std::string line = "vesk " + std::string(cli::Version()) + " serving logins from credential store \"" + path +
                           "\" (created now, no users yet)\n";
  ASSERT_TRUE(server_->WaitForOutput(line)) << server_->Stdout();
  const std::string out = server_->Stdout();
  EXPECT_LT(out.find("| /websocket/Websocket |"), out.find(line)) << out;
  EXPECT_NE(out.rfind("[INFO] {", out.find(line)), std::string::npos);
  ASSERT_EQ(Interrupt(*server_), 0);

  Start("auth:\n  database: data/users.db\n");  // the same file, made by the first start
  const std::string again = "serving logins from credential store \"" + path + "\"\n";
  EXPECT_TRUE(server_->WaitForOutput(again)) << server_->Stdout();
}

}  // namespace
}  // namespace vesk::testing
