// The real server started with a config.yaml of the test's choosing, for the API document and viewer
// tests: waits for the listening port and the whole route table, and reads the table back as cells.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "support/route_table.h"
#include "support/server_process.h"

namespace vesk::testing {

// The vesk binary in a fresh directory holding `config_yaml` as config.yaml (none when empty).
class ApiDocServer {
 public:
  explicit ApiDocServer(const std::string& config_yaml) {
    if (!config_yaml.empty()) dir_.Write("config.yaml", config_yaml);
    ProcessOptions o;
    o.cwd = dir_.path();
    process_ = std::make_unique<ServerProcess>(o);
  }

  // Waits for the listening port and the whole route table; false when either does not come.
  bool Start() {
    port_ = process_->WaitForPort();
    if (port_ <= 0) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string out = process_->Stdout();
      auto table = FindRouteTable(out);
      // Complete once the empty line after the last rule line is there.
      if (table && out.find("-\n\n", table->start) != std::string::npos) {
        output_ = out;
        table_ = std::move(*table);
        return true;
      }
      if (process_->Wait(std::chrono::milliseconds(0))) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  int port() const { return port_; }
  ServerProcess& process() { return *process_; }
  // Standard output up to the end of the route table.
  const std::string& startup_output() const { return output_; }
  const RouteTable& route_table() const { return table_; }
  bool lists_route(std::string_view route) const { return table_.Lists(route); }
  std::string base_address() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  TempDir dir_;
  std::unique_ptr<ServerProcess> process_;
  int port_ = 0;
  std::string output_;
  RouteTable table_;
};

inline constexpr std::string_view kChatRoute = "/websocket/Websocket";

}  // namespace vesk::testing
