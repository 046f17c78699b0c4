// Fuzzes the HTTP request path: the input is the bytes a client sends on one connection, served by the
// real connection loop, parser and dispatcher of an in-process server with the program's two route
// groups (the login's credential verifier is a stub). The connection is one end of a socket pair, so
// nothing goes over the network. Checks: every answer is a well-formed HTTP/1.1 response with a body
// of its Content-Length, nothing follows an answer that closes the connection or a WebSocket take-over,
// and the server closes the connection once the client has sent everything.
#ifndef _WIN32
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "auth/verifier.h"
#include "http/server/connection.h"
#include "http/server/connection_registry.h"
#include "http/server/io_threads.h"
#include "http/server/server.h"
#include "http/standard/standard_server.h"
#include "internal/routes.h"
#include "internal/service/auth_service.h"

using namespace vesk;

namespace {

namespace asio = boost::asio;

// The client's end of the connection and the calls on it. A socket pair on POSIX; Windows has none,
// and there the two ends are a TCP connection on 127.0.0.1.
#ifdef _WIN32
using Fd = SOCKET;
constexpr int kSendFlags = 0;
constexpr int kShutWrite = SD_SEND;
int PollOne(pollfd& p) { return ::WSAPoll(&p, 1, -1); }
bool Interrupted() { return false; }
bool WouldBlock() { return ::WSAGetLastError() == WSAEWOULDBLOCK; }
void CloseFd(Fd fd) { ::closesocket(fd); }
bool ConnectedPair(asio::io_context& io, asio::ip::tcp::socket& server_end, Fd& client) {
  boost::system::error_code ec;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  asio::ip::tcp::socket client_end(io);
  client_end.connect(acceptor.local_endpoint(), ec);
  if (!ec) acceptor.accept(server_end, ec);
  if (!ec) client_end.non_blocking(true, ec);
  if (ec) return false;
  client = client_end.release(ec);
  return !ec;
}
#else
using Fd = int;
constexpr int kSendFlags = MSG_NOSIGNAL | MSG_DONTWAIT;
constexpr int kShutWrite = SHUT_WR;
int PollOne(pollfd& p) { return ::poll(&p, 1, -1); }
bool Interrupted() { return errno == EINTR; }
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }
void CloseFd(Fd fd) { ::close(fd); }
// The server's end is handed over as its TCP socket; operations that only TCP has fail quietly.
bool ConnectedPair(asio::io_context&, asio::ip::tcp::socket& server_end, Fd& client) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
  boost::system::error_code ec;
  server_end.assign(asio::ip::tcp::v4(), fds[0], ec);
  client = fds[1];
  return !ec;
}
#endif

[[noreturn]] void Fail(const char* what, std::string_view answers) {
  std::fprintf(stderr, "invariant broken: %s\n--- answers ---\n%.*s\n", what, static_cast<int>(answers.size()),
               answers.data());
  std::abort();
}

http::Server* server = nullptr;
// The connections the fuzzer serves directly belong to no listener: they get a registry of their own.
http::ConnectionRegistry* connections = nullptr;

// One known pair, checked at once: the fuzzer is after the request path, not the password hashing.
class StubVerifier final : public auth::CredentialVerifier {
 public:
  bool Verify(std::string_view email, std::string_view password) const override {
    return email == "user" && password == "pw";
  }
};

void StartServer() {
  // The server's log lines would drown the fuzzer's own: standard output goes nowhere.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  service::SetCredentialVerifier(std::make_shared<StubVerifier>());
  server = new http::Server("fuzz");
  connections = new http::ConnectionRegistry();
  http::InstallStandardFeatures(*server);
  http::ServerSettings& s = server->settings();
  s.address = "127.0.0.1:0";
  s.dump_router_map = false;
  s.access_log_enabled = true;
  s.max_header_bytes = 2048;
  s.client_max_body_size = 4096;
  s.read_timeout_ns = 5'000'000'000;
  routes::RegisterRoutes(*server);
  if (server->Start() != nullptr) std::abort();
}

// Sends `input` on `fd` and reads everything the server sends until it closes; both at once, so that
// neither side waits on a full socket buffer. Half-closes after the input. It waits as long as the
// server takes: a server that never answers is libFuzzer's -timeout to catch, which reports the input.
// libFuzzer's timer interrupts system calls with SIGALRM, so an interrupted call is simply made again.
std::string Exchange(Fd fd, std::string_view input) {
  std::string out;
  std::size_t sent = 0;
  bool write_open = true;
  if (input.empty()) {
    ::shutdown(fd, kShutWrite);
    write_open = false;
  }
  for (;;) {
    pollfd p{fd, static_cast<short>(POLLIN | (write_open ? POLLOUT : 0)), 0};
    int ready = PollOne(p);
    if (ready < 0 && Interrupted()) continue;
    if (ready <= 0) Fail("poll failed on the client's end", out);
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char buf[65536];
      auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && Interrupted()) continue;
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    if (write_open && (p.revents & POLLOUT)) {
      auto n = ::send(fd, input.data() + sent, static_cast<int>(input.size() - sent), kSendFlags);
      if (n > 0) sent += static_cast<std::size_t>(n);
      if (n < 0 && !WouldBlock() && !Interrupted()) write_open = false;  // closed
      if (sent == input.size() && write_open) {
        ::shutdown(fd, kShutWrite);
        write_open = false;
      }
    }
  }
  return out;
}

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Checks the answers in `out`, one after the other.
void CheckAnswers(std::string_view out) {
  std::string_view rest = out;
  while (!rest.empty()) {
    std::size_t end = rest.find("\r\n\r\n");
    if (end == std::string_view::npos) Fail("an answer without the end of its header", out);
    std::string_view head = rest.substr(0, end + 2);
    rest.remove_prefix(end + 4);
    // The status line: "HTTP/1.1 ddd reason".
    std::size_t line_end = head.find("\r\n");
    std::string_view status_line = head.substr(0, line_end);
    if (status_line.size() < 12 || status_line.substr(0, 9) != "HTTP/1.1 ") Fail("a malformed status line", out);
    int status = 0;
    for (std::size_t i = 9; i < 12; ++i) {
      if (status_line[i] < '0' || status_line[i] > '9') Fail("a status that is not three digits", out);
      status = status * 10 + (status_line[i] - '0');
    }
    if (status < 100 || (status_line.size() > 12 && status_line[12] != ' ')) Fail("a malformed status", out);
    head.remove_prefix(line_end + 2);
    // Fields: a token, a colon, a value without CR or LF.
    long long length = -1;
    bool close = false;
    while (!head.empty()) {
      std::size_t eol = head.find("\r\n");
      std::string_view line = head.substr(0, eol);
      head.remove_prefix(eol + 2);
      std::size_t colon = line.find(':');
      if (colon == 0 || colon == std::string_view::npos) Fail("a header line without a name", out);
      for (char c : line.substr(0, colon)) {
        if (!IsTokenChar(c)) Fail("a header name that is not a token", out);
      }
      std::string_view value = line.substr(colon + 1);
      if (value.find_first_of("\r\n") != std::string_view::npos) Fail("a header value with CR or LF", out);
      if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      std::string_view name = line.substr(0, colon);
      if (name == "Content-Length") {
        if (value.empty() || value.find_first_not_of("0123456789") != std::string_view::npos)
          Fail("a Content-Length that is not a number", out);
        length = std::stoll(std::string(value));
      }
      if (name == "Connection" && value == "close") close = true;
    }
    if (status == 101) return;   // the rest belongs to the WebSocket connection
    if (status < 200) continue;  // an interim answer (100 Continue): no body, the final one follows
    if (length < 0) Fail("an answer without Content-Length", out);
    // A HEAD answer has no body: the next answer follows at once (no body the server writes starts so),
    // or the connection ends there.
    bool bodyless = length > 0 && (rest.empty() || rest.substr(0, 9) == "HTTP/1.1 ");
    if (!bodyless) {
      if (rest.size() < static_cast<std::size_t>(length)) Fail("an answer shorter than its Content-Length", out);
      rest.remove_prefix(static_cast<std::size_t>(length));
    }
    if (close && !rest.empty()) Fail("bytes after an answer that closes the connection", out);
  }
}

// Serves `input` on a new connection of the I/O context `io` and gives what the server answered.
std::string Serve(asio::io_context& io, std::string_view input) {
  asio::ip::tcp::socket socket(io);
  Fd client;
  if (!ConnectedPair(io, socket, client)) std::abort();
  asio::co_spawn(io, http::ServeConnection(*server, *connections, std::move(socket)), asio::detached);
  std::string out = Exchange(client, input);
  CloseFd(client);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartServer();
  // The first error entry on each I/O thread reads the debug information for its call stack, which in
  // this large instrumented program takes seconds: done here, so that no input waits for it.
  for (std::size_t i = 0; i < server->io().size(); ++i) {
    CheckAnswers(Serve(server->io().context(i), "GET /test/login HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n"));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckAnswers(Serve(server->io().next(), std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
