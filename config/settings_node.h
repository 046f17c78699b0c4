// One top-level node of settings ("auth", "chat", ...) read through a table: the node and its keys are
// matched loosely, each known key has a reader of its own, and a key that is absent, null or empty
// keeps its default. Keys the table does not know belong to other readers and are ignored.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "errors/error.h"
#include "json/forms.h"
#include "json/value.h"

namespace vesk::config {

template <class Settings>
struct NodeSetting {
  std::string_view name;
  errors::ErrorPtr (*read)(const json::Value&, Settings&);
};

// Whether `v` leaves a setting at its default: null or the empty text.
bool IsUnsetValue(const json::Value& v);

// The node `node` of `root`, or null when it is absent or empty. Error: the node is no map.
std::pair<const json::Object*, errors::ErrorPtr> FindSettingsNode(const json::Value& root, std::string_view node);

// `why` as the error of key `key` (as written) of setting `setting` in node `node`.
errors::ErrorPtr SettingFailed(std::string_view node, std::string_view setting, const std::string& key,
                               const errors::ErrorPtr& why);

// Reads node `node` of `root` into `out` through `table`.
template <class Settings>
errors::ErrorPtr ReadSettingsNode(const json::Value& root, std::string_view node,
                                  std::span<const NodeSetting<Settings>> table, Settings& out) {
  auto [settings, err] = FindSettingsNode(root, node);
  if (err || settings == nullptr) return err;
  for (const NodeSetting<Settings>& s : table) {
    std::string key;
    const json::Value* value = json::FindLoose(*settings, s.name, &key);
    if (!value || IsUnsetValue(*value)) continue;
    if (auto read_err = s.read(*value, out)) return SettingFailed(node, s.name, key, read_err);
  }
  return nullptr;
}

}  // namespace vesk::config
