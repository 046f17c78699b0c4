/*
 * Runs a throwaway PostgreSQL 15 cluster for tests. Construction creates the cluster with initdb
 * and starts it; destruction stops it. The PostgreSQL programs run through RunAsOwner, which
 * blocks until they exit and sends their output to commands.log. Tests then pair CreateDatabase
 * with Url to connect over TCP.
 */
#include "support/postgres_server.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "support/child_process.h"
#include "support/lines.h"
#include "support/ports.h"
#include "support/system.h"
#include "support/wait.h"

namespace vesk::testing {
namespace {

const std::string kBin = "/usr/lib/postgresql/15/bin/";

}  // namespace

// The first call builds the cluster and later calls reuse it; if construction throws, the next
// call tries again.
PostgresServer& PostgresServer::Shared() {
  static PostgresServer server;
  return server;
}

PostgresServer::PostgresServer()
    : data_(dir_ / "data"), port_(FreePort()), password_("pg-" + std::to_string(port_) + "-secret") {
  if (!std::filesystem::exists(kBin + "initdb")) {
    throw std::runtime_error("PostgreSQL 15 is not installed (scripts/install-deps.sh --test)");
  }
  // Written before the chown, so that the postgres user owns the password file initdb reads.
  dir_.Write("pwfile", password_ + "\n");
  if (RunningAsRoot()) {
    // PostgreSQL refuses to run as root: the cluster belongs to the postgres user.
    ChildProcess chown({.binary = "/bin/chown", .args = {"-R", "postgres", dir_.str()}});
    chown.Wait(std::chrono::seconds(10));
  }
  // Local trust lets createdb connect over the Unix socket without a password, while TCP clients
  // need the one in Url.
  if (RunAsOwner({kBin + "initdb", "-D", data_, "-U", "vesk", "--pwfile", dir_ / "pwfile", "--auth-local=trust",
                  "--auth-host=scram-sha-256", "--no-sync", "-E", "UTF8", "--locale=C"}) != 0) {
    throw std::runtime_error("initdb failed; see " + dir_.str());
  }
  Start();
}

PostgresServer::~PostgresServer() { Stop(); }

// Gives the exit status, or -1 when Wait yields none. As root, "--" keeps runuser from taking the
// command's options as its own.
int PostgresServer::RunAsOwner(const std::vector<std::string>& command) const {
  ChildOptions o;
  if (RunningAsRoot()) {
    o.binary = "/usr/sbin/runuser";
    o.args = {"-u", "postgres", "--"};
    o.args.insert(o.args.end(), command.begin(), command.end());
  } else {
    o.binary = command.front();
    o.args.assign(command.begin() + 1, command.end());
  }
  o.cwd = dir_.path();
  o.stdout_file = dir_.path() / "commands.log";
  o.stderr_file = o.stdout_file;
  ChildProcess child(o);
  return child.Wait(std::chrono::seconds(60)).value_or(-1);
}

std::string PostgresServer::Url(const std::string& database) const {
  return "postgresql://vesk:" + password_ + "@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

void PostgresServer::Start() {
  if (running_) return;
  // The -k directory holds the Unix socket that CreateDatabase connects through.
  const std::string options =
      "-p " + std::to_string(port_) + " -k " + dir_.str() +
      " -c listen_addresses=127.0.0.1 -c fsync=off -c shared_buffers=16MB -c max_connections=40";
  if (RunAsOwner({kBin + "pg_ctl", "-D", data_, "-o", options, "-l", dir_ / "server.log", "-w", "-s", "start"}) != 0) {
    throw std::runtime_error("pg_ctl start failed; see " + (dir_ / "server.log"));
  }
  running_ = true;
}

void PostgresServer::Stop() {
  if (!running_) return;
  running_ = false;
  // The first line of postmaster.pid is the server's process id.
  const std::vector<std::string> pid_file = SplitLines(ReadFile(std::filesystem::path(data_) / "postmaster.pid"));
  const int pid = pid_file.empty() ? -1 : std::stoi(pid_file.front());
  SignalPid(pid, SIGINT);  // fast shutdown: clients are disconnected
  WaitFor([&] { return !PidAlive(pid); }, std::chrono::seconds(20));
}

std::string PostgresServer::CreateDatabase() {
  // The counter keeps names distinct within this cluster: case1, then case2.
  const std::string name = "case" + std::to_string(++databases_);
  if (RunAsOwner({kBin + "createdb", "-h", dir_.str(), "-p", std::to_string(port_), "-U", "vesk", name}) != 0) {
    throw std::runtime_error("createdb " + name + " failed");
  }
  return name;
}

}  // namespace vesk::testing
