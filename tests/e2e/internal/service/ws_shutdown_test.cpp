// An open chat connection and the shutdown of the real binary: the server no longer tracks the
// connection, so it does not hold up the graceful shutdown, and the connection ends with the process.
#include <signal.h>

#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "support/server_process.h"
#include "support/ws_client.h"

namespace vesk::testing {
namespace {

TEST(ChatShutdown, AnOpenChatConnectionDoesNotDelayTheShutdown) {
  // A graceful limit far longer than the wait below: a shutdown that waited for the chat connection
  // would not end within it.
  testing::TempDir dir;
  dir.Write("config.yaml", "server:\n  address: \"127.0.0.1:0\"\n  gracefulShutdownTimeout: 200\n");
  testing::ServerProcess p({.cwd = dir.path()});
  const auto port = static_cast<std::uint16_t>(p.WaitForPort());
  ASSERT_GT(port, 0) << p.Stdout();

  WsClient chat(port, std::chrono::seconds(30));
  ASSERT_TRUE(chat.Upgrade(port));
  chat.Send(ClientFrame(kFin | 1, "still here"));
  auto echo = chat.ReadFrame();
  ASSERT_TRUE(echo);
  ASSERT_EQ(echo->payload, "still here");

  ASSERT_TRUE(p.WaitUntilHandling(SIGINT));
  p.Signal(SIGINT);
  auto status = p.Wait(std::chrono::seconds(20));
  ASSERT_TRUE(status.has_value()) << "the shutdown waited for the chat connection";
  EXPECT_EQ(*status, 0);

  const std::string out = p.Stdout();
  const std::string pid = std::to_string(p.pid());
  EXPECT_TRUE(std::regex_search(out, std::regex(pid + ": server gracefully shutting down by signal: interrupt\n")))
      << out;
  EXPECT_TRUE(std::regex_search(out, std::regex("\\[INFO\\] pid\\[" + pid + "\\]: all servers shutdown\n$"))) << out;
  EXPECT_EQ(out.find("shutdown error"), std::string::npos) << out;

  // The peer sees the connection end without a close frame.
  std::string rest;
  EXPECT_TRUE(chat.ReadUntilClosed(&rest));
  EXPECT_EQ(rest, "");
}

}  // namespace
}  // namespace vesk::testing
