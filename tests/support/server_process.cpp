#include "support/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <thread>

#include "support/lines.h"

namespace vesk::testing {

namespace fs = std::filesystem;

namespace {

pid_t spawn(const ProcessOptions& opts, const fs::path& cwd, const fs::path& out, const fs::path& err,
            const fs::path& in) {
  std::string binary = opts.binary.empty() ? VESK_BINARY : opts.binary;
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setpgid(0, 0);
    int fin = open(in.c_str(), O_RDONLY);
    int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fin, 0);
    dup2(fo, 1);
    dup2(fe, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const auto& name : opts.unset_env) unsetenv(name.c_str());
    for (const auto& [k, v] : opts.env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(binary.c_str()));
    for (const auto& a : opts.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

int decode_status(int st) {
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

}  // namespace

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
  pid_ = spawn(opts, cwd_, out_path_, err_path_, in);
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    int st = 0;
    waitpid(pid_, &st, 0);
  }
}

bool ServerProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (Stdout().find(text) != std::string::npos) return true;
    if (status_ || Wait(std::chrono::milliseconds(0))) return Stdout().find(text) != std::string::npos;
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

std::optional<int> ServerProcess::Wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = decode_status(st);
      return status_;
    }
    if (timeout.count() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  return std::nullopt;
}

void ServerProcess::Signal(int sig) {
  if (pid_ > 0 && !status_) kill(pid_, sig);
}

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
  p.Signal(SIGINT);
  return p.Wait();
}

void AddUser(const fs::path& database, const std::string& email, const std::string& password) {
  ProcessOptions o;
  o.binary = VESK_USERS_BINARY;
  o.args = {"add", email, "--database", database.string(), "--cost", "min"};
  o.stdin_text = password + "\n";
  RunResult r = RunToEnd(o);
  if (r.status != 0) throw std::runtime_error("vesk-users add failed: " + r.err);
}

}  // namespace vesk::testing
