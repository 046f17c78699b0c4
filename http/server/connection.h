// Serving the requests of one connection, one after the other, on the connection's own task.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

namespace vesk::http {

class Server;
class ConnectionRegistry;

// Serves a plain TCP connection until it closes. `registry`: the accepting listener's connections, which
// the connection belongs to until it ends or is taken over.
boost::asio::awaitable<void> ServeConnection(Server& server, ConnectionRegistry& registry,
                                             boost::asio::ip::tcp::socket socket);
// Performs the TLS handshake, then serves the connection.
boost::asio::awaitable<void> ServeTlsConnection(Server& server, ConnectionRegistry& registry,
                                                boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls);

}  // namespace vesk::http
