#include "config/auth_settings.h"

#include "config/convert.h"
#include "config/store.h"
#include "json/forms.h"

namespace vesk::config {
namespace {

bool is_empty(const json::Value& v) { return v.is_null() || (v.is_string() && v.as_string().empty()); }

errors::ErrorPtr setting_failed(std::string_view setting, const std::string& key, const errors::ErrorPtr& why) {
  return errors::Wrap(why, "invalid value of key \"" + key + "\" for auth setting \"" + std::string(setting) + "\"");
}

errors::ErrorPtr read_database(const json::Value& v, AuthSettings& out) {
  std::string path;
  if (auto err = ToText(v, path)) return err;
  out.database = std::move(path);
  return nullptr;
}

errors::ErrorPtr read_max_pending_logins(const json::Value& v, AuthSettings& out) {
  // A boolean is no count, although the server settings would read it as 1 or 0.
  if (v.is_bool()) return errors::New("a boolean cannot be converted to a whole number");
  std::int64_t n = 0;
  if (auto err = ToWholeNumber(v, n)) return err;
  if (n < 0 || n > kMaxPendingLoginsLimit) {
    return errors::New(std::to_string(n) + " is outside 0 to " + std::to_string(kMaxPendingLoginsLimit));
  }
  out.max_pending_logins = n;
  return nullptr;
}

struct Setting {
  std::string_view name;
  errors::ErrorPtr (*read)(const json::Value&, AuthSettings&);
};

constexpr Setting kSettings[] = {
    {"database", read_database},
    {"maxPendingLogins", read_max_pending_logins},
};

}  // namespace

errors::ErrorPtr ReadAuthSettings(const json::Value& root, AuthSettings& out) {
  if (!root.is_object()) return nullptr;
  std::string node_key;
  const json::Value* node = json::FindLoose(root.as_object(), "auth", &node_key);
  if (!node || is_empty(*node)) return nullptr;
  if (!node->is_object()) {
    return errors::New("invalid value of key \"" + node_key +
                       "\" for the auth settings: " + std::string(KindName(*node)) + " cannot be converted to a map");
  }
  for (const Setting& s : kSettings) {
    std::string key;
    const json::Value* value = json::FindLoose(node->as_object(), s.name, &key);
    if (!value || is_empty(*value)) continue;
    if (auto err = s.read(*value, out)) return setting_failed(s.name, key, err);
  }
  return nullptr;
}

errors::ErrorPtr ReadAuthSettings(Store& store, AuthSettings& out) {
  // Without a file the tree is an empty map; a store that cannot search gives its setup error here.
  auto [tree, err] = store.Tree();
  if (err) return err;
  return ReadAuthSettings(*tree, out);
}

}  // namespace vesk::config
