// The users database behind the login, whichever engine holds it: a SQLite file (credential_store.h)
// or a PostgreSQL database (postgres_credential_store.h), chosen by the form of its location.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/password_hash.h"
#include "auth/verifier.h"
#include "errors/error.h"

namespace vesk::auth {

// Whether opening a database may make it: the server and `vesk-users add` do; reading and changing tools
// (list, remove, passwd) must not leave an empty database behind a mistyped path.
enum class OpenMode { CreateIfMissing, ExistingOnly };

// Safe for concurrent access.
class UserStore : public CredentialVerifier {
 public:
  // Errors: invalid email, empty password, the email already present, or the database failing.
  virtual errors::ErrorPtr Add(std::string_view email, std::string_view password, Cost cost = Cost::Interactive) = 0;
  // Replaces the password of a present user. Errors: invalid email, empty password, the email not
  // present, or the database failing.
  virtual errors::ErrorPtr SetPassword(std::string_view email, std::string_view password,
                                       Cost cost = Cost::Interactive) = 0;
  // Errors: the email not present, or the database failing.
  virtual errors::ErrorPtr Remove(std::string_view email) = 0;
  // All emails in byte order.
  virtual std::pair<std::vector<std::string>, errors::ErrorPtr> List() const = 0;
  // Where the users are, as it was given: a file path or a URL (with its password: show it through
  // StoreLocationText).
  virtual const std::string& location() const = 0;
  // Whether opening it made it, so that it holds no user yet.
  virtual bool created() const { return false; }
};

// Whether `location` names a PostgreSQL database (a postgresql:// or postgres:// URL) rather than a file.
bool IsPostgresLocation(std::string_view location);

// Opens the users database at `location`: a PostgreSQL URL, else a SQLite file path. `connections` is
// how many checks may ask PostgreSQL at once (the server gives its hashing workers' count); `mode` is
// kept by a SQLite file (a PostgreSQL database is never made here). An error never shows the URL's
// password.
std::pair<std::unique_ptr<UserStore>, errors::ErrorPtr> OpenUserStore(const std::string& location,
                                                                      std::size_t connections = 1,
                                                                      OpenMode mode = OpenMode::CreateIfMissing);

// Checks an email the same way for every engine: non-empty, no control characters.
errors::ErrorPtr CheckEmail(std::string_view email);

// The hash to store for a new password, after the checks every stored pair must pass (CheckEmail, a
// non-empty password). Slow: call it outside any lock.
std::pair<std::string, errors::ErrorPtr> CheckedHash(std::string_view email, std::string_view password, Cost cost);

}  // namespace vesk::auth
