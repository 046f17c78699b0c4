// A private redis-server for one test: on a free port of 127.0.0.1, in a temporary directory, with
// nothing saved to disk; stopped by its pid. A missing redis-server fails the test.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace vesk::testing {

class RedisServer {
 public:
  // Starts the server (unless `start_now` is false) and waits until it answers; `password` turns on AUTH.
  explicit RedisServer(std::optional<std::string> password = std::nullopt, bool start_now = true);
  ~RedisServer();
  RedisServer(const RedisServer&) = delete;
  RedisServer& operator=(const RedisServer&) = delete;

  int port() const { return port_; }
  // redis://[:password@]127.0.0.1:port
  std::string url() const;

  // Ends the server (SIGTERM, then waits for its end); its clients see their connections close.
  void Stop();
  // Starts it again on the same port.
  void Start();
  bool running() const { return child_ != nullptr; }

 private:
  TempDir dir_;
  int port_;
  std::optional<std::string> password_;
  std::unique_ptr<ChildProcess> child_;
};

// Sends one command line (inline form, "PUBLISH ch text") to a Redis server and gives the reply's
// first line, or empty when none came within two seconds.
std::string RedisCommand(int port, const std::string& line);

}  // namespace vesk::testing
