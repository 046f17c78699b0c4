/*
 * Finds one top-level settings node in a parsed tree and words the errors of its settings.
 * ReadSettingsNode calls FindSettingsNode first, looks up its table's names in the returned
 * object, and hands a reader's failure to SettingFailed. The object is a pointer into `root`, so
 * it is good only while that tree lives unchanged.
 */
#include "config/settings_node.h"

#include "config/convert.h"

namespace vesk::config {

bool IsUnsetValue(const json::Value& v) { return v.is_null() || (v.is_string() && v.as_string().empty()); }

std::pair<const json::Object*, errors::ErrorPtr> FindSettingsNode(const json::Value& root, std::string_view node) {
  // A root that is no map counts as having no such node, so the defaults stay and no error arises.
  if (!root.is_object()) return {nullptr, nullptr};
  std::string node_key;
  const json::Value* found = json::FindLoose(root.as_object(), node, &node_key);
  if (!found || IsUnsetValue(*found)) return {nullptr, nullptr};
  if (!found->is_object()) {
    return {nullptr, errors::New("invalid value of key \"" + node_key + "\" for the " + std::string(node) +
                                 " settings: " + std::string(KindName(*found)) + " cannot be converted to a map")};
  }
  return {&found->as_object(), nullptr};
}

errors::ErrorPtr SettingFailed(std::string_view node, std::string_view setting, const std::string& key,
                               const errors::ErrorPtr& why) {
  return errors::Wrap(why, "invalid value of key \"" + key + "\" for " + std::string(node) + " setting \"" +
                               std::string(setting) + "\"");
}

}  // namespace vesk::config
