// Ports on 127.0.0.1 for tests that must name one before a server starts.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace vesk::testing {

// A port that was free a moment ago on 127.0.0.1, for a server the test starts afterwards: below the
// system's range of ephemeral ports, picked at random, never the same twice in one process.
int FreePort();

// Whether the server end of the 127.0.0.1 connection from `client_port` to `server_port` has been
// accepted and has read everything sent to it so far (Linux: its receive queue in /proc/net/tcp is
// empty). A test that must know a server holds a request, not just a connection, waits for this.
bool ServerHasReadAll(int server_port, int client_port);

// Holds a port taken on every interface, so that a server configured for it cannot listen.
struct PortHolder {
  PortHolder();
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor{io};
  int port = 0;
};

}  // namespace vesk::testing
