#include "support/ports.h"

#include <fmt/format.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace vesk::testing {

namespace asio = boost::asio;

namespace {

// The first port of the kernel's range for ephemeral ports (what a bind to port 0 and every outgoing
// connection take); 32768 where the system does not say.
int EphemeralRangeStart() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int first = 0;
  if (range >> first && first > 0) return first;
  return 32768;
}

bool CanListenOn(asio::io_context& io, int port) {
  boost::system::error_code ec;
  asio::ip::tcp::acceptor a(io);
  const asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port));
  a.open(ep.protocol(), ec);
  if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) a.bind(ep, ec);
  return !ec;
}

}  // namespace

// Taken below the ephemeral range: a port from that range can go to any other socket (a client's
// connection, a listener on port 0) between this call and the server's bind, which made parallel runs
// fail now and then with "address already in use". Below it only other callers of this function
// compete, and they pick at random; within one process no port is handed out twice.
int FreePort() {
  static std::mutex mu;
  static std::set<int> handed_out;
  static std::mt19937 pick(static_cast<unsigned>(std::random_device{}()) ^
                           static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::lock_guard lock(mu);
  asio::io_context io;
  constexpr int kLowest = 10000;
  const int highest = EphemeralRangeStart() - 1;
  if (highest - kLowest >= 1000) {
    std::uniform_int_distribution<int> ports(kLowest, highest);
    for (int attempt = 0; attempt < 200; ++attempt) {
      const int port = ports(pick);
      if (handed_out.count(port) == 0 && CanListenOn(io, port)) {
        handed_out.insert(port);
        return port;
      }
    }
  }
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
