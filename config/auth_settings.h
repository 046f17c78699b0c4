// The settings of the credential store and the login endpoint: the top-level node "auth" of the
// configuration file (matched loosely, as are its keys). Keys that name no setting are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "errors/error.h"
#include "json/value.h"

namespace vesk::config {

inline constexpr std::int64_t kMaxPendingLoginsLimit = 100000;

struct AuthSettings {
  // "database": the path of the user database, as text.
  std::optional<std::string> database;
  // "maxPendingLogins": how many logins may wait for a password check, 0 to kMaxPendingLoginsLimit.
  std::optional<std::int64_t> max_pending_logins;
};

// Fills `out` from `root`; a setting that is absent, null or empty stays nullopt, so its default holds.
// Errors: "auth" is neither a map nor empty, or a setting's value cannot be read as its type (a list or
// map where a text or number is wanted, a text that is no whole number, a count out of range).
errors::ErrorPtr ReadAuthSettings(const json::Value& root, AuthSettings& out);

class Store;

// The same from the tree of `store`'s file; without a file every setting keeps its default. The store's
// own failures (a configured directory that is missing, a file that does not parse) are errors too.
errors::ErrorPtr ReadAuthSettings(Store& store, AuthSettings& out);

}  // namespace vesk::config
