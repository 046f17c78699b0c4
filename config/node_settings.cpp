/*
 * Walks a table of setting names over one top-level node and hands each set value to the caller's
 * reader. Settings are read in the order of the table, not of the file, and the first error ends
 * the walk, so values stored by earlier calls remain.
 */
#include "config/node_settings.h"

#include <string>

#include "config/convert.h"
#include "json/forms.h"

namespace vesk::config {

// Only null and "" count as unset; false, 0 and a text of one blank are real values and reach the
// reader.
bool IsUnsetValue(const json::Value& v) { return v.is_null() || (v.is_string() && v.as_string().empty()); }

errors::ErrorPtr ReadNodeSettings(const json::Value& root, std::string_view node,
                                  std::span<const std::string_view> names,
                                  const std::function<errors::ErrorPtr(std::size_t, const json::Value&)>& read) {
  if (!root.is_object()) return nullptr;
  std::string node_key;
  const json::Value* found = json::FindLoose(root.as_object(), node, &node_key);
  // This test precedes the map check so that a node written as null or "" means no settings rather
  // than an error.
  if (!found || IsUnsetValue(*found)) return nullptr;
  if (!found->is_object()) {
    return errors::New("invalid value of key \"" + node_key + "\" for the " + std::string(node) +
                       " settings: " + std::string(KindName(*found)) + " cannot be converted to a map");
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string key;
    const json::Value* value = json::FindLoose(found->as_object(), names[i], &key);
    if (!value || IsUnsetValue(*value)) continue;
    if (auto err = read(i, *value)) {
      return errors::Wrap(err, "invalid value of key \"" + key + "\" for " + std::string(node) + " setting \"" +
                                   std::string(names[i]) + "\"");
    }
  }
  return nullptr;
}

}  // namespace vesk::config
