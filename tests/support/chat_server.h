// The chat end to end: a fresh vesk process per test, with its chat lines on standard error.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/server_process.h"

namespace vesk::testing {

// How many lines of the standard line logger ("YYYY/MM/DD HH:MM:SS " and the text) in `log` carry `text`.
int CountChatLines(const std::string& log, const std::string& text);

class ChatServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/websocket/Websocket"; }
  std::string Stderr() const { return server_->Stderr(); }

  // Waits (bounded) until standard error holds `count` chat lines with `text`.
  bool WaitForLine(const std::string& text, int count = 1, std::chrono::milliseconds limit = std::chrono::seconds(10));

  std::unique_ptr<ServerProcess> server_;
  std::uint16_t port_ = 0;
};

}  // namespace vesk::testing
