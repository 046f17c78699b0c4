#include "support/server_process.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

#include "platform/path_text.h"
#include "support/lines.h"
#include "support/wait.h"

namespace vesk::testing {

namespace fs = std::filesystem;

ServerProcess::ServerProcess(ProcessOptions opts) {
  io_dir_ = std::make_unique<TempDir>();
  if (opts.cwd.empty()) {
    owned_dir_ = std::make_unique<TempDir>();
    cwd_ = owned_dir_->path();
  } else {
    cwd_ = opts.cwd;
  }
  out_path_ = io_dir_->path() / "stdout";
  err_path_ = io_dir_->path() / "stderr";
  fs::path in = io_dir_->Write("stdin", opts.stdin_text);
  opts.unset_env.push_back("NO_COLOR");
  if (!opts.env.count("TERM")) opts.env["TERM"] = "xterm";
  child_ = std::make_unique<ChildProcess>(ChildOptions{.binary = opts.binary.empty() ? VESK_BINARY : opts.binary,
                                                       .args = opts.args,
                                                       .env = opts.env,
                                                       .unset_env = opts.unset_env,
                                                       .cwd = cwd_,
                                                       .stdin_file = in,
                                                       .stdout_file = out_path_,
                                                       .stderr_file = err_path_,
                                                       .cpus = opts.cpus});
}

ServerProcess::~ServerProcess() = default;

int ServerProcess::pid() const { return child_->pid(); }

bool ServerProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Stdout().find(text) != std::string::npos) return true;
    if (child_->Poll()) return Stdout().find(text) != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::vector<int> ServerProcess::Ports() const {
  std::vector<int> ports;
  static const std::regex re(R"(listening on \[[^\]]*:(\d+)\])");
  std::string out = Stdout();
  for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it) {
    ports.push_back(std::stoi((*it)[1]));
  }
  return ports;
}

int ServerProcess::WaitForPort(std::chrono::milliseconds timeout) {
  if (!WaitForOutput("listening on [", timeout)) return 0;
  // The line may still be being written.
  for (int i = 0; i < 100; ++i) {
    auto ports = Ports();
    if (!ports.empty()) return ports.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

std::optional<int> ServerProcess::Wait(std::chrono::milliseconds timeout) { return child_->Wait(timeout); }

void ServerProcess::Signal(int sig) { child_->Signal(sig); }

namespace {

// Whether the process `pid` has a handler of its own for `sig`: the mask of caught signals that Linux
// shows in /proc/PID/status.
bool handles_signal(int pid, int sig) {
#ifdef __linux__
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const std::uint64_t caught = std::stoull(line.substr(7), nullptr, 16);
    return (caught >> (sig - 1)) & 1;
  }
  return false;
#else
  (void)pid;
  (void)sig;
  return true;
#endif
}

}  // namespace

bool ServerProcess::WaitUntilHandling(int sig, std::chrono::milliseconds timeout) {
  bool ended = false;
  bool handling = WaitFor(
      [&] {
        ended = child_->Wait(std::chrono::milliseconds(0)).has_value();
        return ended || handles_signal(pid(), sig);
      },
      timeout);
  return handling && !ended;
}

void ServerProcess::Kill() { child_->Kill(); }

std::string ServerProcess::Stdout() const { return ReadFile(out_path_); }
std::string ServerProcess::Stderr() const { return ReadFile(err_path_); }

RunResult RunToEnd(ProcessOptions opts, std::chrono::milliseconds timeout) {
  ServerProcess p(std::move(opts));
  RunResult r;
  auto st = p.Wait(timeout);
  r.status = st ? *st : -1;
  r.out = p.Stdout();
  r.err = p.Stderr();
  return r;
}

ProcessOptions Hermetic(const fs::path& cwd, std::vector<std::string> args) {
  ProcessOptions o;
  o.cwd = cwd;
  o.args = std::move(args);
  o.unset_env = {"VESK_CONFIG_FILE", "VESK_CONFIG_PATH", "VESK_MODE", "VESK_DEBUG"};
  return o;
}

std::optional<int> Interrupt(ServerProcess& p) {
  // A process that never came to handle it, or has ended, shows that in its status.
  p.WaitUntilHandling(SIGINT);
  p.Signal(SIGINT);
  return p.Wait();
}

void AddUser(const fs::path& database, const std::string& email, const std::string& password) {
  ProcessOptions o;
  o.binary = VESK_USERS_BINARY;
  o.args = {"add", email, "--database", platform::PathText(database), "--cost", "min"};
  o.stdin_text = password + "\n";
  RunResult r = RunToEnd(o);
  if (r.status != 0) throw std::runtime_error("vesk-users add failed: " + r.err);
}

}  // namespace vesk::testing
