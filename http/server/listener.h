// One listening address: opened during start-up, then accepting on a task of its own until shutdown.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "errors/error.h"

namespace vesk::http {

class Server;

// "host:port", ":port" or "[v6]:port" -> host and port texts.
bool SplitHostPort(std::string_view address, std::string& host, std::string& port);

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(Server& server, std::string configured_address, boost::asio::ssl::context* tls);

  // Binds and listens; the error names the address and carries the system's text.
  errors::ErrorPtr Open();
  // Starts the accept loop (writes the listening line first).
  void Start();
  // Stops accepting at once.
  void Close();

  unsigned short port() const { return port_; }
  bool tls() const { return tls_ != nullptr; }
  const std::string& configured_address() const { return configured_; }
  // The configured address with ":0" replaced by the obtained port.
  std::string listened_address() const;

 private:
  boost::asio::awaitable<void> AcceptLoop();

  Server& server_;
  std::string configured_;
  boost::asio::ssl::context* tls_;
  boost::asio::ip::tcp::acceptor acceptor_;
  unsigned short port_ = 0;
};

}  // namespace vesk::http
