// Command-line options of the load generator: "--name value" pairs, each with a default.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

namespace vesk::bench {

struct Options {
  std::string scenario;  // fanout, large, idle or capacity
  // --target 127.0.0.1:PORT[,127.0.0.1:PORT...]: connection i goes to targets[i % size], so clients and
  // senders spread evenly over several instances of one chat.
  std::vector<boost::asio::ip::tcp::endpoint> targets;
  std::string path = "/websocket/Websocket";
  int threads = 4;
  int clients = 100;
  int senders = 4;
  std::size_t size = 64;
  int window = 8;  // messages a sender may have in flight (sent, not yet acknowledged)
  // What acknowledges a message: its copy back at its sender ("self"), or its arrival at every
  // connection ("all"; then the time from a send to its last arrival is reported too).
  bool ack_all = false;
  int broadcasts = 20;  // capacity: messages sent one at a time to all connections
  double warmup_s = 1;
  double duration_s = 10;
  int connect_parallel = 200;  // handshakes in flight while connecting
  double connect_timeout_s = 60;
  double drain_timeout_s = 10;
  double settle_s = 2;   // idle: wait before reading the server's memory
  pid_t server_pid = 0;  // read the server's CPU time and memory from /proc when set
};

// Parses argv[1] as the scenario and the rest as options. Throws std::invalid_argument with a message.
Options ParseOptions(int argc, char** argv);

extern const char* const kUsage;

}  // namespace vesk::bench
