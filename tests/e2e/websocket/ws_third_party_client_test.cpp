// The chat served by the real binary, used by a third-party WebSocket client (Python's websockets).
#include <gtest/gtest.h>

#include "support/chat_server.h"
#include "support/third_party_client.h"

namespace vesk::testing {
namespace {

class ThirdPartyClient : public ChatServerTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ThirdPartyClient, Scenario) {
  ClientRun r = RunThirdPartyClient(GetParam(), url());
  EXPECT_EQ(r.status, 0) << r.output << "\nserver's standard error:\n" << Stderr();
}

// two_clients: a message from one client reaches both, the sender included. order: three messages
// keep their order at both. binary: a binary message comes back as a text frame with the same bytes.
// big: a 1 MiB message arrives whole at both. too_big: one byte more is refused with close 1009.
INSTANTIATE_TEST_SUITE_P(Scenarios, ThirdPartyClient,
                         ::testing::Values("two_clients", "order", "binary", "big", "too_big"),
                         [](const auto& param_info) { return param_info.param; });

TEST_F(ChatServerTest, TheRefusedLargeMessageIsLogged) {
  ClientRun r = RunThirdPartyClient("too_big", url());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(WaitForLine("Error reading message: websocket: read limit exceeded")) << Stderr();
}

// The close reason is the client's: its line feed and escape byte are escaped, so standard error holds
// one line for the close and no forged one, and no raw escape byte.
TEST_F(ChatServerTest, AForgedCloseReasonStaysOnItsOwnLine) {
  ClientRun r = RunThirdPartyClient("forged_close", url());
  EXPECT_EQ(r.status, 0) << r.output;
  const std::string line =
      R"(Error reading message: websocket: close 1000 (normal): \n2026/12/21 00:00:00 forged \x1b[31mred)";
  ASSERT_TRUE(WaitForLine(line)) << Stderr();
  const std::string log = Stderr();
  EXPECT_EQ(CountChatLines(log, line), 1);
  EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
  EXPECT_EQ(log.find("forged"), log.rfind("forged")) << log;
  std::istringstream in(log);
  std::size_t lines = 0;
  for (std::string l; std::getline(in, l);) ++lines;
  EXPECT_EQ(lines, 1u) << log;  // nothing else is logged for this chat
}

}  // namespace
}  // namespace vesk::testing
