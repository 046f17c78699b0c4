// The users database: one row per user, the email as given and an Argon2id hash of the password.
//
// Emails are compared exactly as stored: no trimming and no case folding, so "A@x" and "a@x" are two
// users. An email must be non-empty and free of control characters (the listing is one email per line).
// Passwords are never stored, logged or echoed; only their hashes reach the database.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/password_hash.h"
#include "auth/sqlite_handle.h"
#include "auth/user_store.h"
#include "errors/error.h"

namespace vesk::auth {

// The database file used when no other path is configured: users.db in the working directory.
inline constexpr std::string_view kDefaultDatabasePath = "users.db";

class CredentialStore final : public UserStore {
 public:
  // Opens the database at `path`. With CreateIfMissing a missing or empty file gets the schema, and a
  // new file mode 0600 (less what the umask takes); with ExistingOnly a missing file is an error and
  // nothing is made.
  // A file that cannot be opened, is damaged or holds some other database is an error naming the path
  // and the reason.
  static std::pair<std::unique_ptr<CredentialStore>, errors::ErrorPtr> Open(const std::string& path,
                                                                            OpenMode mode = OpenMode::CreateIfMissing);

  // Safe from many threads at once. The password check runs outside every lock, and an unknown email
  // is checked against a decoy hash costing at least as much as any stored one, so a rejection does not
  // tell by its time whether the email exists.
  bool Verify(std::string_view email, std::string_view password) const override;

  // The cost of the decoy check: each parameter the highest among the stored hashes and the default
  // cost. Follows changes made by other processes (vesk-users) as well as this one's.
  HashParams DecoyParams() const;

  // Errors: invalid email, empty password, the email already present, or the database failing.
  errors::ErrorPtr Add(std::string_view email, std::string_view password, Cost cost = Cost::Interactive) override;
  errors::ErrorPtr SetPassword(std::string_view email, std::string_view password,
                               Cost cost = Cost::Interactive) override;
  // Errors: the email not present, or the database failing.
  errors::ErrorPtr Remove(std::string_view email) override;
  // All emails in byte order.
  std::pair<std::vector<std::string>, errors::ErrorPtr> List() const override;

  const std::string& path() const { return path_; }
  const std::string& location() const override { return path_; }
  // Open found no database there (a missing or empty file) and made a new, empty one.
  bool created() const override { return created_; }

 private:
  CredentialStore(std::string path, SqliteHandle db, bool created);
  errors::ErrorPtr PrepareStatements();
  // The stored hash of `email`, or nullopt when there is none (or the lookup failed).
  std::optional<std::string> StoredHash(std::string_view email) const;
  // Each parameter's highest value over every stored hash and the default cost. Called under mu_.
  HashParams StrongestStoredParams() const;
  errors::ErrorPtr DatabaseError(std::string_view action) const;

  std::string path_;
  bool created_ = false;
  // One connection; its statements are used one caller at a time, under mu_. Held only for SQL.
  mutable std::mutex mu_;
  SqliteHandle db_;
  mutable Statement select_hash_;
  mutable Statement select_all_hashes_;
  mutable Statement select_data_version_;
  // DecoyParams() as last computed, and the database's data version then; cleared by this store's own
  // writes, which do not change the data version of its own connection.
  mutable std::optional<HashParams> decoy_params_;
  mutable long long decoy_data_version_ = 0;
  Statement insert_user_;
  Statement update_hash_;
  Statement delete_user_;
  mutable Statement select_emails_;
};

}  // namespace vesk::auth
