/*
 * Turns the "chat" node of a configuration tree into optional settings. A table pairs each key
 * with a small reader, and ReadNodeSettings gets that table with the tree. Each reader converts
 * the value, checks it against its bounds, and writes its field as the last step, so a refused
 * value leaves the field as it was.
 */
#include "config/chat_settings.h"

#include "config/convert.h"
#include "config/node_settings.h"
#include "config/store.h"

namespace vesk::config {
namespace {

// "30s", "500ms": how a refusal shows a bound.
std::string MillisecondsText(std::chrono::milliseconds ms) {
  return ms.count() % 1000 == 0 ? std::to_string(ms.count() / 1000) + "s" : std::to_string(ms.count()) + "ms";
}

// A duration value; a text that is no duration (which reads as 0) and spans shorter than the shortest
// are refused, so that a bare number, which counts nanoseconds, cannot set a ping storm.
errors::ErrorPtr ReadDuration(const json::Value& v, std::optional<std::chrono::nanoseconds>& out) {
  // Needed because ToDuration refuses only lists and maps and would let a boolean through.
  if (v.is_bool()) return errors::New("a boolean cannot be converted to a duration");
  std::int64_t ns = 0;
  if (auto err = ToDuration(v, ns)) return err;
  // One test covers unreadable text, negative spans and tiny ones: a bare 30 is 30 ns, far below
  // the 1,000,000 ns of the bound.
  if (std::chrono::nanoseconds(ns) < kShortestChatDuration) {
    std::string shown = v.is_string() ? "\"" + v.as_string() + "\"" : std::to_string(ns) + "ns";
    return errors::New(shown + " is not a duration of at least " + MillisecondsText(kShortestChatDuration));
  }
  out = std::chrono::nanoseconds(ns);
  return nullptr;
}

// Both ends are allowed, and zero is refused, so it cannot be used to mean "no limit".
errors::ErrorPtr ReadBounded(std::int64_t n, std::int64_t largest, std::optional<std::int64_t>& out) {
  if (n < 1 || n > largest) {
    return errors::New(std::to_string(n) + " is outside 1 to " + std::to_string(largest));
  }
  out = n;
  return nullptr;
}

errors::ErrorPtr ReadMessageSize(const json::Value& v, ChatSettings& out) {
  if (v.is_bool()) return errors::New("a boolean cannot be converted to a size");
  std::int64_t bytes = 0;
  if (auto err = ToSizeValue(v, bytes)) return err;
  // An unknown unit arrives as -1; caught here, the error speaks of a size instead of a number out
  // of range.
  if (bytes < 0) return errors::New("\"" + (v.is_string() ? v.as_string() : std::string()) + "\" is not a size");
  return ReadBounded(bytes, kLargestChatMessageSize, out.max_message_size);
}

errors::ErrorPtr ReadConnections(const json::Value& v, ChatSettings& out) {
  // ToWholeNumber reads true as 1, which would pass the range check as a limit of one connection.
  if (v.is_bool()) return errors::New("a boolean cannot be converted to a whole number");
  std::int64_t n = 0;
  if (auto err = ToWholeNumber(v, n)) return err;
  return ReadBounded(n, kMaxChatConnectionsLimit, out.max_connections);
}

errors::ErrorPtr ReadPagePath(const json::Value& v, ChatSettings& out) {
  std::string path;
  if (auto err = ToText(v, path)) return err;
  if (!path.starts_with('/')) return errors::New("\"" + path + "\" does not begin with \"/\"");
  // The byte must be unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative
  // and count as control characters.
  for (unsigned char c : path) {
    if (c <= ' ' || c == 0x7f) return errors::New("\"" + path + "\" holds a space or a control character");
  }
  out.page_path = std::move(path);
  return nullptr;
}

constexpr NodeSetting<ChatSettings> kSettings[] = {
    {"pingInterval", [](const json::Value& v, ChatSettings& out) { return ReadDuration(v, out.ping_interval); }},
    {"pongTimeout", [](const json::Value& v, ChatSettings& out) { return ReadDuration(v, out.pong_timeout); }},
    {"writeTimeout", [](const json::Value& v, ChatSettings& out) { return ReadDuration(v, out.write_timeout); }},
    {"maxMessageSize", ReadMessageSize},
    {"maxConnections", ReadConnections},
    {"pagePath", ReadPagePath},
};

}  // namespace

errors::ErrorPtr ReadChatSettings(const json::Value& root, ChatSettings& out) {
  return ReadNodeSettings(root, "chat", kSettings, out);
}

errors::ErrorPtr ReadChatSettings(Store& store, ChatSettings& out) {
  auto [tree, err] = store.Tree();
  if (err) return err;
  return ReadChatSettings(*tree, out);
}

}  // namespace vesk::config
