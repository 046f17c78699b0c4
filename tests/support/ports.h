// Ports on 127.0.0.1 for tests that must name one before a server starts.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace vesk::testing {

// A port that was free a moment ago on 127.0.0.1 (the system picks it, so parallel tests rarely meet).
int FreePort();

// Holds a port taken on every interface, so that a server configured for it cannot listen.
struct PortHolder {
  PortHolder();
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor{io};
  int port = 0;
};

}  // namespace vesk::testing
