/*
 * Prints the known keys in the order of the KnownKeys table, not of the file, so keys the table
 * lacks do not appear. For each key it finds the node that should hold it, looks the key up
 * loosely there, and prints either the file's value with its source or the table's default text.
 */
#include "tools/config/show.h"

#include <fmt/format.h>

#include "config/known_keys.h"
#include "config/nodes.h"
#include "json/forms.h"

namespace vesk::tools {
namespace {

using config::KeyKind;
using config::KeyNode;

// The value as the file gives it, with what durations and sizes turn into.
std::string shown(config::KeyKind kind, const json::Value& v) {
  std::string text = v.is_string() ? "\"" + v.as_string() + "\"" : v.to_text();
  if (kind == KeyKind::Duration) return fmt::format("{} ({} ns)", text, json::ToDurationNs(v));
  if (kind == KeyKind::Size) return fmt::format("{} ({} bytes)", text, json::ToSize(v));
  return text;
}

}  // namespace

std::string ShowSettings(const json::Value& root, const std::string& file) {
  config::ServerNodes server = config::FindServerNodes(root);
  const json::Object* top = root.is_object() ? &root.as_object() : nullptr;
  // Server and logger nodes come from FindServerNodes, as in CheckTree; the others are looked up
  // by name at the top. With nullptr every key of that node shows its default.
  auto node_of = [&](KeyNode node, std::string* written) -> const json::Object* {
    if (node == KeyNode::Server) return server.settings;
    if (node == KeyNode::ServerLogger) return server.logger;
    if (!top) return nullptr;
    const json::Value* v = json::FindLoose(*top, config::KeyNodeName(node), written);
    return v && v->is_object() ? &v->as_object() : nullptr;
  };
  std::string out;
  for (const config::KnownKey& k : config::KnownKeys()) {
    if (k.kind == KeyKind::Node && k.name == "logger") continue;  // its keys are listed one by one
    std::string node_key(config::KeyNodeName(k.node));
    const json::Object* node = node_of(k.node, &node_key);
    std::string key;
    // key receives the spelling used in the file, which the source note shows beside the standard
    // name.
    const json::Value* v = node ? json::FindLoose(*node, k.name, &key) : nullptr;
    const std::string name = std::string(config::KeyNodeName(k.node)) + "." + std::string(k.name);
    if (v) {
      out += fmt::format("{} = {}   # {}: {}\n", name, shown(k.kind, *v), file, key);
    } else {
      out += fmt::format("{} = {}   # default\n", name, k.default_text.empty() ? "\"\"" : k.default_text);
    }
  }
  return out;
}

}  // namespace vesk::tools
