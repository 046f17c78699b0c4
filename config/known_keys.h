// Every key the program reads from its configuration file, with the kind of value it takes, its
// default and what it does: the one table that `vesk-config` checks a file against and prints the
// settings reference from. The readers themselves (http/server/settings_apply.cpp, log/settings.cpp,
// config/auth_settings.cpp and the chat's) keep their own conversions; tests hold the table to them.
#pragma once

#include <span>
#include <string_view>

namespace vesk::config {

enum class KeyKind {
  Text,
  Boolean,
  Duration,  // duration value: "30s", "1h30m"; a bare number counts nanoseconds
  Size,      // size value: "8MB", "1k"; a unit it does not know gives -1
  Count,     // whole number
  Path,      // a file or directory, relative to the working directory
  Location,  // a file path or a URL
  TextList,
  TextMap,
  Node,  // a map of further keys of its own (staticPaths, levelPrefixes, rewrites' kin)
};

std::string_view KeyKindName(KeyKind kind);

// Where a key lives: the server node (or its child "default"), that node's "logger" member, or a
// top-level node of its own.
enum class KeyNode { Server, ServerLogger, Auth, Chat };

struct KnownKey {
  KeyNode node;
  std::string_view name;  // as loose key matching compares it
  KeyKind kind;
  std::string_view default_text;
  std::string_view meaning;
};

std::span<const KnownKey> KnownKeys();

// The node's name in dotted paths: "server", "server.logger", "auth", "chat".
std::string_view KeyNodeName(KeyNode node);

}  // namespace vesk::config
