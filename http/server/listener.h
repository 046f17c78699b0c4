// One listening address: opened during start-up, then accepting on a task of its own until shutdown.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "errors/error.h"
#include "http/server/connection_registry.h"

namespace vesk::http {

class Server;

// "host:port", ":port" or "[v6]:port" -> host and port texts.
bool SplitHostPort(std::string_view address, std::string& host, std::string& port);

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // Called once, on the listener's thread, when its accept loop has ended: with the failure when
  // accepting failed for good, else (closed at shutdown) with none.
  using EndHandler = std::function<void(errors::ErrorPtr failure)>;

  Listener(Server& server, std::string configured_address, boost::asio::ssl::context* tls);

  // Binds and listens; the error names the address and carries the system's text.
  errors::ErrorPtr Open();
  // Starts the accept loop (writes the listening line first).
  void Start(EndHandler on_end);
  // Stops accepting at once.
  void Close();
  // Closes this listener's idle connections at once and waits until its requests in progress have been
  // answered or `deadline` has passed; false on the deadline. Connections of other listeners play no part.
  bool FinishRequests(std::chrono::steady_clock::time_point deadline);

  unsigned short port() const { return port_; }
  bool tls() const { return tls_ != nullptr; }
  const std::string& configured_address() const { return configured_; }
  // The configured address with ":0" replaced by the obtained port.
  std::string listened_address() const;
  // The connections this listener accepted and still serves.
  ConnectionRegistry& connections() { return connections_; }
  const ConnectionRegistry& connections() const { return connections_; }

 private:
  // Gives the failure that ended it, or none when it was closed.
  boost::asio::awaitable<errors::ErrorPtr> AcceptLoop();

  Server& server_;
  std::string configured_;
  boost::asio::ssl::context* tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
  ConnectionRegistry connections_;
};

}  // namespace vesk::http
