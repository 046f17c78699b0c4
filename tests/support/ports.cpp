#include "support/ports.h"

#include <fmt/format.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace vesk::testing {

namespace asio = boost::asio;

int FreePort() {
  asio::io_context io;
  asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

namespace {

// The state of the 127.0.0.1 socket `local` → `remote` in one of the kernel's tables, whose lines read
// "sl local rem st tx_queue:rx_queue ...": true when it is established and its receive queue empty.
std::optional<bool> EstablishedAndRead(const char* table_path, const std::string& local, const std::string& remote) {
  std::ifstream table(table_path);
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local_field, remote_field, state, queues;
    fields >> slot >> local_field >> remote_field >> state >> queues;
    if (local_field != local || remote_field != remote) continue;
    // State 01 is ESTABLISHED; a socket still in the accept queue counts its bytes the same way.
    return state == "01" && queues.size() == 17 && queues.substr(9) == "00000000";
  }
  return std::nullopt;
}

}  // namespace

bool ServerHasReadAll(int server_port, int client_port) {
  // A server listening on every interface holds IPv4 peers as IPv4-mapped IPv6 addresses.
  if (auto v4 = EstablishedAndRead("/proc/net/tcp", fmt::format("0100007F:{:04X}", server_port),
                                   fmt::format("0100007F:{:04X}", client_port))) {
    return *v4;
  }
  constexpr const char* kMapped = "0000000000000000FFFF00000100007F";
  return EstablishedAndRead("/proc/net/tcp6", fmt::format("{}:{:04X}", kMapped, server_port),
                            fmt::format("{}:{:04X}", kMapped, client_port))
      .value_or(false);
}

PortHolder::PortHolder() {
  asio::ip::tcp::endpoint ep(asio::ip::tcp::v4(), 0);
  acceptor.open(ep.protocol());
  acceptor.bind(ep);
  acceptor.listen();
  port = acceptor.local_endpoint().port();
}

}  // namespace vesk::testing
