#include "support/ports.h"

namespace vesk::testing {

namespace asio = boost::asio;

int FreePort() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

PortHolder::PortHolder() {
  asio::ip::tcp::endpoint ep(asio::ip::tcp::v4(), 0);
  acceptor.open(ep.protocol());
  acceptor.bind(ep);
  acceptor.listen();
  port = acceptor.local_endpoint().port();
}

}  // namespace vesk::testing
