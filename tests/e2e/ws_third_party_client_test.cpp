// The chat served by the real binary, used by a third-party WebSocket client (Python's websockets).
#include <gtest/gtest.h>

#include "tests/e2e/ws_e2e_support.h"

namespace vesk::wstest {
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

}  // namespace
}  // namespace vesk::wstest
