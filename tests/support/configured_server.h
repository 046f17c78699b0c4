// Starts the binary with a server node of the test's choosing in the config.yaml of its working
// directory, on a port of 127.0.0.1 that the system chooses.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/ports.h"
#include "support/route_table.h"
#include "support/server_process.h"

namespace vesk::testing {

class ConfiguredServerTest : public ::testing::Test {
 protected:
  void WriteConfig(const std::string& node) {
    dir_.Write("config.yaml", "server:\n  address: \"127.0.0.1:0\"\n" + node);
  }
  void Start(const std::string& node, bool wait_for_port = true) {
    WriteConfig(node);
    server_ = std::make_unique<ServerProcess>(Hermetic(dir_.path()));
    if (!wait_for_port) return;
    port_ = server_->WaitForPort();
    ASSERT_GT(port_, 0) << server_->Stdout();
  }

  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
  int port_ = 0;
};

}  // namespace vesk::testing
