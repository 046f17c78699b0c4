// The HTTP check of the Windows build: the server core of the web layer (the request parser with its
// framing checks, the response writer, the I/O threads and the connection registry) behind one fixed
// route, with the signal watch and the logger of the real program, and without the libraries that have
// no Windows build here (TLS, the configuration readers, the credential store).
//
// Listens on 127.0.0.1 (the port given as the one argument, or one the system picks), prints
// "listening on [127.0.0.1:PORT]", and answers GET /ping with {"message":"pong"}, anything else with
// 404. The first shutdown signal (Ctrl+C) closes the listener and the idle connections, waits up to
// five seconds for the busy ones, writes the two shutdown lines of the real server and ends with 0.
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <fmt/format.h>

#include "http/headers.h"
#include "http/response/response_writer.h"
#include "http/server/connection_registry.h"
#include "http/server/io_threads.h"
#include "http/server/request_parser.h"
#include "log/logger.h"
#include "platform/process.h"
#include "platform/process_exit.h"
#include "platform/signals.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

using vesk::http::ConnectionRegistry;

// One connection: requests one after the other until the client or the shutdown closes it.
asio::awaitable<void> serve(std::shared_ptr<tcp::socket> socket, ConnectionRegistry& registry) {
  std::uint64_t id = 0;
  ConnectionRegistry::Slot& slot = registry.Add(id, [socket] {
    asio::post(socket->get_executor(), [socket] {
      boost::system::error_code ignored;
      socket->close(ignored);
    });
  });
  boost::beast::flat_buffer buffer;
  for (;;) {
    vesk::http::RequestParser parser;
    boost::system::error_code ec;
    co_await boost::beast::http::async_read(*socket, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    registry.SetBusy(slot, true);
    const bool ping = parser.head().method_string() == "GET" && parser.head().target() == "/ping";
    vesk::http::ResponseHeaders headers;
    headers.Set("Server", "vesk-http-check");
    if (ping) headers.Set("Content-Type", "application/json");
    const std::string answer = vesk::http::SerializeResponse(
        ping ? 200 : 404, headers, ping ? R"({"message":"pong"})" : "Not Found", {.close = !parser.keep_alive()});
    co_await asio::async_write(*socket, asio::buffer(answer), asio::redirect_error(asio::use_awaitable, ec));
    vesk::log::Default().Infof(nullptr, "{} {} {}", ping ? 200 : 404, parser.head().method_string(),
                               parser.head().target());
    registry.SetBusy(slot, false);
    if (ec || !parser.keep_alive()) break;
  }
  registry.Remove(id);
}

asio::awaitable<void> accept(tcp::acceptor& acceptor, vesk::http::IoThreads& io, ConnectionRegistry& registry) {
  for (;;) {
    auto socket = std::make_shared<tcp::socket>(io.next());
    boost::system::error_code ec;
    co_await acceptor.async_accept(*socket, asio::redirect_error(asio::use_awaitable, ec));
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (ec) continue;
    asio::co_spawn(socket->get_executor(), serve(socket, registry), asio::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  vesk::log::Logger& logger = vesk::log::Default();
  const auto port = static_cast<unsigned short>(argc > 1 ? std::stoi(argv[1]) : 0);
  vesk::http::IoThreads io;
  io.Make(2);
  ConnectionRegistry registry;
  tcp::acceptor acceptor(io.context(0), {asio::ip::make_address("127.0.0.1"), port});
  asio::co_spawn(io.context(0), accept(acceptor, io, registry), asio::detached);
  io.Run();
  logger.Infof(nullptr, "pid[{}]: http server started listening on [127.0.0.1:{}]", vesk::platform::ProcessId(),
               acceptor.local_endpoint().port());

  std::promise<void> stopped;
  vesk::platform::WatchShutdownSignals([&](std::string_view name) {
    logger.Write(vesk::log::Level::Print, nullptr,
                 fmt::format("{}: server gracefully shutting down by signal: {}", vesk::platform::ProcessId(), name),
                 {.trace = false});
    asio::post(acceptor.get_executor(), [&] {
      boost::system::error_code ignored;
      acceptor.close(ignored);
    });
    registry.CloseIdle();
    if (!registry.WaitIdle(std::chrono::steady_clock::now() + std::chrono::seconds(5))) {
      logger.Errorf(nullptr, "{}: http server [127.0.0.1:{}] shutdown error: context deadline exceeded",
                    vesk::platform::ProcessId(), port);
    }
    stopped.set_value();
  });
  stopped.get_future().wait();
  logger.Infof(nullptr, "pid[{}]: all servers shutdown", vesk::platform::ProcessId());
  std::fflush(nullptr);
  vesk::platform::QuickExit(0);
}
