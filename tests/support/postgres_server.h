// A private PostgreSQL cluster for the tests of one program: made by initdb in a temporary directory
// (slow, so once per program and shared by its cases), run by pg_ctl on a free port of 127.0.0.1 as a
// user that is not root, stopped by its postmaster's pid. A missing PostgreSQL fails the test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vesk::testing {

class PostgresServer {
 public:
  // The program's cluster, made and started on first use, removed when the program ends.
  static PostgresServer& Shared();
  ~PostgresServer();

  int port() const { return port_; }
  // postgresql://vesk:PASSWORD@127.0.0.1:PORT/DATABASE
  std::string Url(const std::string& database) const;
  const std::string& password() const { return password_; }
  // A new, empty database with a name of its own, for one test case.
  std::string CreateDatabase();

  // Fast shutdown (SIGINT to the postmaster) and a wait until it has ended.
  void Stop();
  void Start();

 private:
  PostgresServer();
  int RunAsOwner(const std::vector<std::string>& command) const;

  TempDir dir_;
  std::string data_;
  int port_;
  std::string password_;
  int databases_ = 0;
  bool running_ = false;
};

}  // namespace vesk::testing
