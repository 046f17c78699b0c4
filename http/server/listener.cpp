/*
 * Opens one listening socket and hands each accepted connection to a coroutine of its own. Open
 * must succeed before Start, since the accept loop uses the acceptor that Open bound and logs the
 * port it obtained. The loop runs on the acceptor's own context, while sockets are spread over the
 * I/O contexts in turn. Close ends the loop by closing the acceptor under it, and the loop's
 * result then goes to the handler given to Start.
 */
#include "http/server/listener.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "http/server/connection.h"
#include "http/server/io_threads.h"
#include "http/server/server.h"
#include "log/logger.h"
#include "platform/process.h"

namespace vesk::http {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

// Cuts at the last colon, or after the brackets: "[::1]:80" gives "::1" and "80". An unbracketed
// "::1:80" is refused because its host part would still hold colons. The port may come back empty
// or not numeric, so callers check it themselves.
bool SplitHostPort(std::string_view address, std::string& host, std::string& port) {
  if (!address.empty() && address.front() == '[') {
    auto close = address.find(']');
    if (close == std::string_view::npos || close + 1 >= address.size() || address[close + 1] != ':') return false;
    host = std::string(address.substr(1, close - 1));
    port = std::string(address.substr(close + 2));
    return true;
  }
  auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return false;
  host = std::string(address.substr(0, colon));
  port = std::string(address.substr(colon + 1));
  return host.find(':') == std::string::npos;
}

Listener::Listener(Server& server, std::string configured_address, asio::ssl::context* tls)
    : server_(server), configured_(std::move(configured_address)), tls_(tls), acceptor_(server.io().next()) {}

errors::ErrorPtr Listener::Open() {
  std::string host, port_text;
  if (!SplitHostPort(configured_, host, port_text)) {
    return errors::New(fmt::format("listen tcp {}: address {}: missing port in address", configured_, configured_));
  }
  error_code ec;
  tcp::resolver resolver(acceptor_.get_executor());
  std::vector<tcp::endpoint> endpoints;
  // No host means every interface. The IPv6 endpoint comes first and, with v6_only off, takes IPv4
  // connections too; the IPv4 one is tried only when that fails.
  if (host.empty()) {
    unsigned long p = 0;
    try {
      p = std::stoul(port_text.empty() ? "0" : port_text);
    } catch (...) {
      return errors::New(fmt::format("listen tcp {}: unknown port {}", configured_, port_text));
    }
    if (p > 65535) return errors::New(fmt::format("listen tcp {}: invalid port {}", configured_, port_text));
    endpoints.emplace_back(tcp::v6(), static_cast<unsigned short>(p));
    endpoints.emplace_back(tcp::v4(), static_cast<unsigned short>(p));
  } else {
    // The resolver would wrap an out-of-range number around to some other port.
    bool numeric = !port_text.empty() && port_text.find_first_not_of("0123456789") == std::string::npos;
    // The length test runs first, so stoul never sees a number too long to convert; "70000" passes
    // it and is caught by the comparison.
    if (numeric && (port_text.size() > 5 || std::stoul(port_text) > 65535)) {
      return errors::New(fmt::format("listen tcp {}: invalid port {}", configured_, port_text));
    }
    auto results = resolver.resolve(host, port_text.empty() ? "0" : port_text, ec);
    if (ec) return errors::New(fmt::format("listen tcp {}: {}", configured_, ec.message()));
    for (const auto& r : results) endpoints.push_back(r.endpoint());
  }
  error_code last;
  // The first endpoint that opens, binds and listens wins. Only `last` decides that; failures put
  // in `ec` are ignored. The close at the top drops the socket of a failed attempt, as an open
  // acceptor cannot be opened again.
  for (const auto& ep : endpoints) {
    acceptor_.close(ec);
    acceptor_.open(ep.protocol(), last);
    if (last) continue;
    acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (ep.address().is_v6() && host.empty()) acceptor_.set_option(asio::ip::v6_only(false), ec);
    acceptor_.bind(ep, last);
    if (last) continue;
    acceptor_.listen(asio::socket_base::max_listen_connections, last);
    if (last) continue;
    // Asked of the socket because port 0 lets the system choose the number.
    port_ = acceptor_.local_endpoint(ec).port();
    return nullptr;
  }
  acceptor_.close(ec);
  return errors::New(fmt::format("listen tcp {}: bind: {}", configured_, last.message()));
}

std::string Listener::listened_address() const {
  std::string out = configured_;
  std::string host, port;
  if (SplitHostPort(configured_, host, port) && (port == "0" || port.empty())) {
    out = configured_.substr(0, configured_.size() - port.size()) + std::to_string(port_);
  }
  return out;
}

// The coroutine holds a shared pointer to the listener, so the listener outlives its loop and the
// call to on_end. It must therefore already be owned by a shared_ptr here.
void Listener::Start(EndHandler on_end) {
  asio::co_spawn(
      acceptor_.get_executor(),
      [self = shared_from_this(), on_end = std::move(on_end)]() -> asio::awaitable<void> {
        on_end(co_await self->AcceptLoop());
      },
      asio::detached);
}

void Listener::Close() {
  // Posted because an acceptor must not be touched by two threads at once and the accept loop uses
  // it on this executor. The close makes a pending accept complete with an error.
  asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
    error_code ec;
    self->acceptor_.close(ec);
  });
}

bool Listener::FinishRequests(std::chrono::steady_clock::time_point deadline) {
  connections_.CloseIdle();
  return connections_.WaitIdle(deadline);
}

asio::awaitable<errors::ErrorPtr> Listener::AcceptLoop() {
  server_.logger().Write(log::Level::Info, nullptr,
                         fmt::format("pid[{}]: {} server started listening on [{}]", platform::ProcessId(),
                                     tls_ ? "https" : "http", listened_address()));
  for (;;) {
    error_code ec;
    // Each connection lives on the next I/O thread's context, which only that thread runs.
    tcp::socket socket =
        co_await acceptor_.async_accept(server_.io().next(), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      // Checked before the error's kind: once the acceptor is closed, any error is a normal end
      // and gives no failure.
      if (!acceptor_.is_open() || server_.shutting_down()) break;
      if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
          ec == asio::error::connection_aborted || ec == asio::error::no_memory) {
        // Temporary: back off briefly rather than spin.
        asio::steady_timer t(acceptor_.get_executor(), std::chrono::milliseconds(10));
        // A Close during this pause is noticed by the next accept, which fails on the closed
        // acceptor and leaves the loop.
        co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        continue;
      }
      co_return errors::New(fmt::format("accept tcp {}: {}", configured_, ec.message()));
    }
    // Sends small writes without waiting to gather more; a failure here does not cost the
    // connection.
    socket.set_option(tcp::no_delay(true), ec);
    // Taken before the socket is moved from in the calls below.
    auto exec = socket.get_executor();
    if (tls_) {
      asio::co_spawn(exec, ServeTlsConnection(server_, connections_, std::move(socket), *tls_), asio::detached);
    } else {
      asio::co_spawn(exec, ServeConnection(server_, connections_, std::move(socket)), asio::detached);
    }
  }
  co_return nullptr;
}

}  // namespace vesk::http
