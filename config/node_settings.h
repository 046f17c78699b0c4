// Reading the settings of one top-level node of the configuration file (such as "auth" or "chat"):
// the node and its keys are matched loosely, absent, null and empty values keep their defaults, and a
// value of the wrong shape is an error that names the key, the setting and the reason.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "errors/error.h"
#include "json/value.h"

namespace vesk::config {

// Whether a value leaves its setting at the default: null or the empty text.
bool IsUnsetValue(const json::Value& v);

// Finds the node `node` in `root` and gives each setting of `names` that it holds, with a value that
// is set, to `read` (with the setting's index in `names`). No node, or an empty one, reads nothing.
// Errors: the node is not a map, or `read` refused a value ("invalid value of key "K" for <node>
// setting "S": " and the reason).
errors::ErrorPtr ReadNodeSettings(const json::Value& root, std::string_view node,
                                  std::span<const std::string_view> names,
                                  const std::function<errors::ErrorPtr(std::size_t, const json::Value&)>& read);

// One setting of a node: its key and the reader that stores a set value into the node's record.
template <class Out>
struct NodeSetting {
  std::string_view name;
  errors::ErrorPtr (*read)(const json::Value&, Out&);
};

// The same over a table of settings that fill one record.
template <class Out, std::size_t N>
errors::ErrorPtr ReadNodeSettings(const json::Value& root, std::string_view node, const NodeSetting<Out> (&settings)[N],
                                  Out& out) {
  std::array<std::string_view, N> names;
  for (std::size_t i = 0; i < N; ++i) names[i] = settings[i].name;
  return ReadNodeSettings(root, node, names,
                          [&](std::size_t i, const json::Value& v) { return settings[i].read(v, out); });
}

}  // namespace vesk::config
