#include "config/auth_settings.h"

#include "config/convert.h"
#include "config/node_settings.h"
#include "config/store.h"

namespace vesk::config {
namespace {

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

constexpr NodeSetting<AuthSettings> kSettings[] = {
    {"database", read_database},
    {"maxPendingLogins", read_max_pending_logins},
};

}  // namespace

errors::ErrorPtr ReadAuthSettings(const json::Value& root, AuthSettings& out) {
  return ReadNodeSettings(root, "auth", kSettings, out);
}

errors::ErrorPtr ReadAuthSettings(Store& store, AuthSettings& out) {
  // Without a file the tree is an empty map; a store that cannot search gives its setup error here.
  auto [tree, err] = store.Tree();
  if (err) return err;
  return ReadAuthSettings(*tree, out);
}

}  // namespace vesk::config
