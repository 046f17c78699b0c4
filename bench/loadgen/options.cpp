/*
 * Turns the command line into an Options value, or throws std::invalid_argument with the text that
 * main prints above the usage. ParseOptions takes the scenario first, sets that scenario's
 * defaults, applies the name and value pairs through a table of setters, and checks the ranges
 * last, so that the checks see the final values whatever order the options came in. Target lists
 * are split at commas, and each piece is parsed and checked on its own.
 */
#include "options.h"

#include <functional>
#include <stdexcept>
#include <string_view>

namespace vesk::bench {

// The defaults in this text are typed by hand, so a changed default in Options or ParseOptions has
// to be repeated here.
const char* const kUsage =
    "usage: vesk-wsload fanout|large|idle|capacity --target 127.0.0.1:PORT[,127.0.0.1:PORT...] [options]\n"
    "  --path P              upgrade path (/websocket/Websocket)\n"
    "  --threads N           load generator threads (4)\n"
    "  --clients N           connections (100)\n"
    "  --senders N           connections that send (4; large: 1)\n"
    "  --size BYTES          message size (64)\n"
    "  --window N            messages in flight per sender (8)\n"
    "  --ack self|all        a message is acknowledged by its copy back at its sender (self) or by\n"
    "                        its arrival everywhere (all; capacity always)\n"
    "  --broadcasts N        capacity: messages sent one at a time to all connections (20)\n"
    "  --warmup S            seconds before measuring (1)\n"
    "  --duration S          seconds measured (10)\n"
    "  --connect-parallel N  handshakes in flight (200)\n"
    "  --connect-timeout S   limit for opening every connection (60)\n"
    "  --drain-timeout S     limit for the last messages to arrive (10)\n"
    "  --settle S            idle: wait before reading the server's memory (2)\n"
    "  --server-pid PID      report the server's CPU use and memory\n"
    "Prints one line 'RESULT key=value ...'; exits 1 when a message was lost, reordered or corrupt.\n";

namespace {

boost::asio::ip::tcp::endpoint ParseTarget(const std::string& text) {
  // The last colon separates the port, so an IPv6 address keeps its own colons: "::1:8080" gives
  // "::1" and 8080.
  std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) throw std::invalid_argument("--target needs HOST:PORT");
  boost::system::error_code ec;
  auto address = boost::asio::ip::make_address(text.substr(0, colon), ec);
  if (ec) throw std::invalid_argument("--target: bad address " + text.substr(0, colon));
  if (!address.is_loopback()) throw std::invalid_argument("--target must be a loopback address");
  int port = std::stoi(text.substr(colon + 1));
  // The range is checked while the port is still an int; the cast below would wrap 65616 to 80.
  if (port <= 0 || port > 65535) throw std::invalid_argument("--target: bad port");
  return {address, static_cast<unsigned short>(port)};
}

// One or more targets, separated by commas.
std::vector<boost::asio::ip::tcp::endpoint> ParseTargets(const std::string& text) {
  std::vector<boost::asio::ip::tcp::endpoint> targets;
  for (std::size_t from = 0; from <= text.size();) {
    std::size_t comma = text.find(',', from);
    if (comma == std::string::npos) comma = text.size();
    targets.push_back(ParseTarget(text.substr(from, comma - from)));
    from = comma + 1;
  }
  return targets;
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  if (argc < 2) throw std::invalid_argument("no scenario");
  Options o;
  o.scenario = argv[1];
  if (o.scenario != "fanout" && o.scenario != "large" && o.scenario != "idle" && o.scenario != "capacity") {
    throw std::invalid_argument("unknown scenario " + o.scenario);
  }
  // Scenario defaults go in before the option loop, so that an explicit option such as --clients
  // replaces them.
  if (o.scenario == "large") {
    o.clients = 10;
    o.senders = 1;
    o.size = 1 << 20;
    o.window = 1;
  }
  if (o.scenario == "idle" || o.scenario == "capacity") {
    o.clients = 10000;
    o.senders = 1;
  }
  if (o.scenario == "capacity") {
    o.window = 1;
    o.ack_all = true;
  }
  // The setters write into o by reference, so they must not outlive this call. A repeated option
  // overwrites the earlier value; a second --target replaces the whole list and does not add to
  // it.
  const std::map<std::string_view, std::function<void(const std::string&)>> setters = {
      {"--target", [&](const std::string& v) { o.targets = ParseTargets(v); }},
      {"--path", [&](const std::string& v) { o.path = v; }},
      {"--threads", [&](const std::string& v) { o.threads = std::stoi(v); }},
      {"--clients", [&](const std::string& v) { o.clients = std::stoi(v); }},
      {"--senders", [&](const std::string& v) { o.senders = std::stoi(v); }},
      {"--size", [&](const std::string& v) { o.size = std::stoull(v); }},
      {"--window", [&](const std::string& v) { o.window = std::stoi(v); }},
      {"--ack",
       [&](const std::string& v) {
         if (v != "self" && v != "all") throw std::invalid_argument("--ack must be self or all");
         o.ack_all = v == "all";
       }},
      {"--broadcasts", [&](const std::string& v) { o.broadcasts = std::stoi(v); }},
      {"--warmup", [&](const std::string& v) { o.warmup_s = std::stod(v); }},
      {"--duration", [&](const std::string& v) { o.duration_s = std::stod(v); }},
      {"--connect-parallel", [&](const std::string& v) { o.connect_parallel = std::stoi(v); }},
      {"--connect-timeout", [&](const std::string& v) { o.connect_timeout_s = std::stod(v); }},
      {"--drain-timeout", [&](const std::string& v) { o.drain_timeout_s = std::stod(v); }},
      {"--settle", [&](const std::string& v) { o.settle_s = std::stod(v); }},
      {"--server-pid", [&](const std::string& v) { o.server_pid = pid_t(std::stoi(v)); }},
  };
  // Options come in pairs, hence the step of two. The name is looked up before the value is
  // required, so an unknown last word is reported as unknown and not as lacking a value.
  for (int i = 2; i < argc; i += 2) {
    auto it = setters.find(argv[i]);
    if (it == setters.end()) throw std::invalid_argument(std::string("unknown option ") + argv[i]);
    if (i + 1 >= argc) throw std::invalid_argument(std::string(argv[i]) + " needs a value");
    try {
      it->second(argv[i + 1]);
    } catch (const std::invalid_argument&) {
      throw;
    } catch (const std::exception&) {
      // Numbers too large for their type throw std::out_of_range, which main does not catch around
      // ParseOptions; turning it into std::invalid_argument gives the usage text and exit status
      // 2.
      throw std::invalid_argument(std::string("bad value for ") + argv[i] + ": " + argv[i + 1]);
    }
  }
  if (o.targets.empty()) throw std::invalid_argument("--target is required");
  if (o.threads < 1 || o.threads > 64) throw std::invalid_argument("--threads must be 1..64");
  if (o.clients < 1 || o.clients > 60000) throw std::invalid_argument("--clients must be 1..60000");
  // Sender numbers start at 0, so 99 senders use 0 to 98, which fit the header's two digits and
  // leave 99 to the roll call.
  if (o.senders < 1 || o.senders > o.clients || o.senders > 99) {
    throw std::invalid_argument("--senders must be 1..min(clients, 99)");
  }
  // The lower bound equals kHeaderSize: the header is written over the start of the body and has
  // to fit.
  if (o.size < 37 || o.size > (std::size_t(64) << 20)) throw std::invalid_argument("--size must be 37..64 MiB");
  // The window is also the divisor that picks a message's arrival slot (seq % window), so it
  // cannot be zero.
  if (o.window < 1) throw std::invalid_argument("--window must be at least 1");
  if (o.broadcasts < 1 || o.broadcasts > 10000) throw std::invalid_argument("--broadcasts must be 1..10000");
  if (o.connect_parallel < 1) throw std::invalid_argument("--connect-parallel must be at least 1");
  // RunBroadcast divides its counts by the duration, so zero is excluded there, while a warm-up of
  // zero is allowed.
  if (o.duration_s <= 0 || o.duration_s > 600 || o.warmup_s < 0 || o.warmup_s > 600) {
    throw std::invalid_argument("--duration must be in (0, 600] and --warmup in [0, 600]");
  }
  return o;
}

}  // namespace vesk::bench
