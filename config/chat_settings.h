// The settings of the chat endpoint: the top-level node "chat" of the configuration file (matched
// loosely, as are its keys). Keys that name no setting here are ignored: other readers take theirs
// from the same node.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "errors/error.h"
#include "json/value.h"

namespace vesk::config {

// The bounds a chat setting must keep; a value outside them is refused.
inline constexpr std::chrono::milliseconds kShortestChatDuration{1};
inline constexpr std::int64_t kLargestChatMessageSize = std::int64_t{1} << 30;  // 1 GiB
inline constexpr std::int64_t kMaxChatConnectionsLimit = 10'000'000;

struct ChatSettings {
  // "pingInterval": silence from a client after which it is sent a ping.
  std::optional<std::chrono::nanoseconds> ping_interval;
  // "pongTimeout": how long a pinged client has to send a pong or any other frame.
  std::optional<std::chrono::nanoseconds> pong_timeout;
  // "writeTimeout": the time limit of one chat message write.
  std::optional<std::chrono::nanoseconds> write_timeout;
  // "maxMessageSize": the largest message a client may send, 1 byte to kLargestChatMessageSize.
  std::optional<std::int64_t> max_message_size;
  // "maxConnections": how many chat connections may be open at once, 1 to kMaxChatConnectionsLimit.
  std::optional<std::int64_t> max_connections;
  // "pagePath": the path the chat page is served at; it begins with "/".
  std::optional<std::string> page_path;
};

// Fills `out` from `root`; a setting that is absent, null or empty stays nullopt, so its default holds.
// Errors: "chat" is neither a map nor empty, or a setting's value has the wrong shape (a list or map
// where a scalar is wanted, a text that is no duration, size or count, a value out of its bounds).
errors::ErrorPtr ReadChatSettings(const json::Value& root, ChatSettings& out);

class Store;

// The same from the tree of `store`'s file; without a file every setting keeps its default.
errors::ErrorPtr ReadChatSettings(Store& store, ChatSettings& out);

}  // namespace vesk::config
