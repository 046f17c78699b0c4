#include "server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <boost/asio.hpp>

namespace vesk::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    fs::path p = fs::temp_directory_path() / ("vesk-test-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(p, ec)) {
      path_ = fs::canonical(p);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path TempDir::Write(const std::string& relative, const std::string& content) const {
  fs::path p = path_ / relative;
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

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

std::string ServerProcess::Stdout() const { return read_file(out_path_); }
std::string ServerProcess::Stderr() const { return read_file(err_path_); }

RunResult RunToEnd(ProcessOptions opts, std::chrono::milliseconds timeout) {
  ServerProcess p(std::move(opts));
  RunResult r;
  auto st = p.Wait(timeout);
  r.status = st ? *st : -1;
  r.out = p.Stdout();
  r.err = p.Stderr();
  return r;
}

std::string RawExchange(int port, const std::string& bytes, std::chrono::milliseconds timeout) {
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket sock(io);
  sock.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  asio::write(sock, asio::buffer(bytes));
  std::string out;
  std::array<char, 65536> buf;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  sock.non_blocking(true);
  while (std::chrono::steady_clock::now() < deadline) {
    boost::system::error_code ec;
    std::size_t n = sock.read_some(asio::buffer(buf), ec);
    if (ec == asio::error::would_block) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if (ec) break;
    out.append(buf.data(), n);
  }
  return out;
}

std::optional<std::string> HttpResponse::Header(const std::string& name) const {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (const auto& [k, v] : headers) {
    if (lower(k) == lower(name)) return v;
  }
  return std::nullopt;
}

HttpResponse ParseResponse(const std::string& raw) {
  HttpResponse r;
  r.raw = raw;
  auto end = raw.find("\r\n\r\n");
  std::string head = raw.substr(0, end);
  r.body = end == std::string::npos ? std::string() : raw.substr(end + 4);
  std::istringstream in(head);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() >= 12) {
    r.status = std::stoi(line.substr(9, 3));
    r.reason = line.size() > 13 ? line.substr(13) : "";
  }
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string v = line.substr(colon + 1);
    while (!v.empty() && v.front() == ' ') v.erase(v.begin());
    r.headers.emplace_back(line.substr(0, colon), v);
  }
  if (auto cl = r.Header("Content-Length")) {
    std::size_t n = std::stoul(*cl);
    if (r.body.size() > n) r.body.resize(n);
  }
  return r;
}

HttpResponse HttpRequest(int port, const std::string& method, const std::string& target,
                         const std::vector<std::pair<std::string, std::string>>& headers, const std::string& body) {
  std::string req = method + " " + target + " HTTP/1.1\r\n";
  bool has_host = false;
  for (const auto& [k, v] : headers) {
    if (k == "Host") has_host = true;
  }
  if (!has_host) req += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  if (!body.empty()) req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "Connection: close\r\n\r\n" + body;
  return ParseResponse(RawExchange(port, req));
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
