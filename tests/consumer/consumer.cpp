// A program outside the vesk tree: one route on an HTTP server of the web layer, asked once over
// 127.0.0.1. Exits 0 when the answer is the route's text.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "http/request.h"
#include "http/routing/route_group.h"
#include "http/server/server.h"
#include "platform/process_exit.h"

namespace asio = boost::asio;

int main() {
  vesk::http::Server server("consumer");
  server.settings().address = "127.0.0.1:0";
  server.settings().dump_router_map = false;
  server.Group("/", [](vesk::http::RouteGroup& g) {
    g.BindFunc("GET", "/hello", "consumer.Hello", [](vesk::http::Request& r) -> asio::awaitable<void> {
      r.Write("hello from a consumer");
      co_return;
    });
  });
  if (auto err = server.Start()) {
    std::fprintf(stderr, "start failed: %s\n", err->text().c_str());
    return 1;
  }

  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::make_address("127.0.0.1"), server.ports().at(0)});
  const std::string request = "GET /hello HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  asio::write(socket, asio::buffer(request));
  std::string answer;
  boost::system::error_code ec;
  asio::read(socket, asio::dynamic_buffer(answer), ec);

  const bool ok = answer.starts_with("HTTP/1.1 200 OK\r\n") && answer.ends_with("\r\n\r\nhello from a consumer");
  std::printf("%s\n", ok ? "consumer: answered" : answer.c_str());
  std::fflush(nullptr);
  // The server's threads are not joined: the process ends here, as the vesk program's does.
  vesk::platform::QuickExit(ok ? 0 : 1);
}
