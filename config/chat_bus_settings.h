// The settings of the chat bus that joins several vesk instances: the keys "redis" and "channel" of the
// top-level node "chat" (matched loosely, as are its keys). Other keys of the node belong to other
// readers and are ignored here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/error.h"
#include "json/value.h"

namespace vesk::config {

inline constexpr std::string_view kDefaultChatChannel = "vesk:chat";
inline constexpr int kDefaultRedisPort = 6379;

// Where the Redis server is, from redis://[user:password@]host[:port][/db]. The password is kept for
// the AUTH command only: nothing prints it, and Describe() leaves it out.
struct RedisEndpoint {
  std::string host;  // a name or an address; an IPv6 address without its brackets
  int port = kDefaultRedisPort;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::int64_t> db;

  // "host:port" (with "/db" when one is chosen), for log lines.
  std::string Describe() const;
};

struct ChatBusSettings {
  // "redis": unset keeps the chat inside this process.
  std::optional<RedisEndpoint> redis;
  // "channel": the Redis channel the instances share.
  std::string channel{kDefaultChatChannel};
};

// Reads a Redis URL. The error says what is wrong without quoting the URL, which may hold a password.
errors::ErrorPtr ParseRedisUrl(std::string_view url, RedisEndpoint& out);

// Fills `out` from `root`; a setting that is absent, null or empty keeps its default.
// Errors: "chat" is neither a map nor empty, a value is no text, a URL that does not parse, a blank
// channel.
errors::ErrorPtr ReadChatBusSettings(const json::Value& root, ChatBusSettings& out);

class Store;

// The same from the tree of `store`'s file.
errors::ErrorPtr ReadChatBusSettings(Store& store, ChatBusSettings& out);

}  // namespace vesk::config
