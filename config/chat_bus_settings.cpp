/*
 * Reads the chat bus settings from the "chat" node: a Redis URL and a channel name.
 * ReadChatBusSettings gets the tree from the store and applies the kSettings table, whose readers
 * convert one value each. ParseRedisUrl cuts the URL from the outside in: scheme, database after
 * the slash, user information before the "@", then host and port. Each step reports its own error
 * text, and results are stored only after the whole value has been accepted.
 */
#include "config/chat_bus_settings.h"

#include <charconv>

#include "config/convert.h"
#include "config/node_settings.h"
#include "config/store.h"
#include "text/ascii.h"
#include "text/url.h"

namespace vesk::config {
namespace {

// The URL's scheme compares without regard to case, as URL schemes do.
bool has_scheme(std::string_view url, std::string_view scheme) {
  // For a URL shorter than the scheme, substr returns what there is and the comparison fails.
  return text::EqualsIgnoringCase(url.substr(0, scheme.size()), scheme);
}

template <class Int>
bool parse_whole(std::string_view digits, Int& out) {
  if (digits.empty()) return false;
  // from_chars would accept a leading minus, so "-1" is turned away here. A number too large for
  // Int passes this loop and fails through `ec` below.
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size();
}

// user:password or :password, each percent-decoded.
errors::ErrorPtr parse_user_info(std::string_view info, RedisEndpoint& out) {
  // The first colon separates the two, so a password may contain further colons. Splitting comes
  // before decoding, so an escaped colon in the user name does not split it.
  const std::size_t colon = info.find(':');
  if (colon == std::string_view::npos) {
    return errors::New("the part before \"@\" must be user:password or :password");
  }
  std::string user, password;
  if (!text::PercentDecode(info.substr(0, colon), user) || !text::PercentDecode(info.substr(colon + 1), password)) {
    return errors::New("the user or password holds a broken percent escape");
  }
  if (password.empty()) return errors::New("the password after \":\" is empty");
  // For ":secret" the user stays unset and only the password is stored.
  if (!user.empty()) out.user = std::move(user);
  out.password = std::move(password);
  return nullptr;
}

// host, host:port, [v6] or [v6]:port.
errors::ErrorPtr parse_host_port(std::string_view hp, RedisEndpoint& out) {
  std::string_view port_text;
  if (!hp.empty() && hp.front() == '[') {
    const std::size_t close = hp.find(']');
    if (close == std::string_view::npos) return errors::New("an IPv6 address lacks its closing \"]\"");
    // In "[::1]:6379" the bracket closes at index 4, so the host is the three characters "::1" and
    // the rest is ":6379".
    out.host = std::string(hp.substr(1, close - 1));
    std::string_view rest = hp.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return errors::New("only a port may follow the IPv6 address");
      port_text = rest.substr(1);
      if (port_text.empty()) return errors::New("the port after \":\" is empty");
    }
  } else {
    // Without brackets the first colon ends the host: "::1" therefore fails with a missing host,
    // and "a:b:c" fails because "b:c" is no port.
    const std::size_t colon = hp.find(':');
    out.host = std::string(hp.substr(0, colon));
    if (colon != std::string_view::npos) {
      port_text = hp.substr(colon + 1);
      if (port_text.empty()) return errors::New("the port after \":\" is empty");
    }
  }
  if (out.host.empty()) return errors::New("the host is missing");
  for (unsigned char c : out.host) {
    // The bytes are unsigned, so those from 0x80 up pass this check instead of comparing as
    // negative.
    if (c <= 0x20 || c == 0x7F || c == '/' || c == '?' || c == '#' || c == '@') {
      return errors::New("the host holds a character that no host name has");
    }
  }
  // Without a port in the text, out.port keeps the value it came with.
  if (!port_text.empty()) {
    int port = 0;
    if (!parse_whole(port_text, port) || port < 1 || port > 65535) {
      return errors::New("the port must be a number from 1 to 65535");
    }
    out.port = port;
  }
  return nullptr;
}

errors::ErrorPtr read_redis(const json::Value& v, ChatBusSettings& out) {
  std::string url;
  if (auto err = ToText(v, url)) return err;
  RedisEndpoint endpoint;
  if (auto err = ParseRedisUrl(url, endpoint)) return err;
  out.redis = std::move(endpoint);
  return nullptr;
}

errors::ErrorPtr read_channel(const json::Value& v, ChatBusSettings& out) {
  std::string channel;
  if (auto err = ToText(v, channel)) return err;
  for (unsigned char c : channel) {
    if (c < 0x20 || c == 0x7F) return errors::New("the channel must not contain control characters");
  }
  out.channel = std::move(channel);
  return nullptr;
}

constexpr NodeSetting<ChatBusSettings> kSettings[] = {
    {"redis", read_redis},
    {"channel", read_channel},
};

}  // namespace

std::string RedisEndpoint::Describe() const {
  // An IPv6 host gets its brackets back, so that its colons stay apart from the port's: "::1" with
  // port 6379 and database 2 gives "[::1]:6379/2". The user and password are left out of the text.
  std::string text = host.find(':') == std::string::npos ? host : "[" + host + "]";
  text += ":" + std::to_string(port);
  if (db) text += "/" + std::to_string(*db);
  return text;
}

errors::ErrorPtr ParseRedisUrl(std::string_view url, RedisEndpoint& out) {
  constexpr std::string_view kScheme = "redis://";
  if (has_scheme(url, "rediss://")) {
    return errors::New("TLS to Redis (rediss://) is not supported: this build's Redis client has no TLS");
  }
  if (!has_scheme(url, kScheme)) {
    return errors::New("a Redis URL must look like redis://[user:password@]host:port[/db]");
  }
  std::string_view rest = url.substr(kScheme.size());
  if (rest.find_first_of("?#") != std::string_view::npos) {
    return errors::New("a Redis URL takes no query or fragment");
  }
  RedisEndpoint parsed;
  const std::size_t slash = rest.find('/');
  // Without a slash, `slash` is npos and the authority is all of `rest`.
  std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos) {
    std::string_view db_text = rest.substr(slash + 1);
    if (!db_text.empty()) {
      std::int64_t db = 0;
      if (!parse_whole(db_text, db) || db > 65535) return errors::New("the database after \"/\" must be a number");
      parsed.db = db;
    }
  }
  // The last "@" ends the user information: a password may hold "@" only percent-encoded, but be lenient.
  const std::size_t at = authority.rfind('@');
  // In "user:p@ss@host" this takes "user:p@ss" as the user information and leaves "host".
  if (at != std::string_view::npos) {
    if (auto err = parse_user_info(authority.substr(0, at), parsed)) return err;
    authority = authority.substr(at + 1);
  }
  if (auto err = parse_host_port(authority, parsed)) return err;
  // `out` changes only here, so a URL that fails at any step leaves the caller's endpoint
  // untouched.
  out = std::move(parsed);
  return nullptr;
}

errors::ErrorPtr ReadChatBusSettings(const json::Value& root, ChatBusSettings& out) {
  return ReadNodeSettings(root, "chat", kSettings, out);
}

errors::ErrorPtr ReadChatBusSettings(Store& store, ChatBusSettings& out) {
  auto [tree, err] = store.Tree();
  if (err) return err;
  return ReadChatBusSettings(*tree, out);
}

}  // namespace vesk::config
