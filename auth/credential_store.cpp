#include "auth/credential_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "auth/schema.h"
#include "auth/sodium_init.h"
#include "platform/files.h"
#include "platform/path_text.h"

namespace vesk::auth {
namespace {

errors::ErrorPtr open_error(const std::string& path, std::string_view reason) {
  return errors::New("open credential database \"" + path + "\": " + std::string(reason));
}

// SQLite reads a name starting with "file:" as a URI with options; a plain path must stay a path.
std::string sqlite_file_name(const std::string& path) {
  if (path.rfind("file:", 0) == 0) return "./" + path;
  return path;
}

std::string quoted(std::string_view email) { return "\"" + std::string(email) + "\""; }

}  // namespace

std::pair<std::unique_ptr<CredentialStore>, errors::ErrorPtr> CredentialStore::Open(const std::string& path,
                                                                                    OpenMode mode) {
  if (path.empty()) return {nullptr, errors::New("open credential database: the path is empty")};
  try {
    EnsureSodium();
  } catch (const errors::Fault& fault) {
    return {nullptr, open_error(path, fault.what())};
  }

  // An empty file counts as missing: it gets the schema below, as a new one would.
  std::error_code ec;
  const bool had_data = std::filesystem::file_size(platform::PathFromText(path), ec) > 0 && !ec;
  // The file holds password hashes: it is made here, owner-only, rather than by SQLite with its wider
  // default. SQLite gives the -journal, -wal and -shm side files the mode of the database file. When
  // the file cannot be made (or, existing only, is missing), SQLite's open below fails and names the
  // reason.
  if (mode == OpenMode::CreateIfMissing) (void)platform::CreateIfMissing(path, platform::kPrivateFileMode);
  sqlite3* raw = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_EXRESCODE;
  const int rc = sqlite3_open_v2(sqlite_file_name(path).c_str(), &raw, flags, nullptr);
  SqliteHandle db(raw);
  if (rc != SQLITE_OK) return {nullptr, open_error(path, LastError(db.get()))};
  // vesk-users may write while the server reads; wait for the other side's lock instead of failing.
  sqlite3_busy_timeout(db.get(), 5000);
  if (auto reason = EnsureSchema(db.get())) return {nullptr, open_error(path, *reason)};

  std::unique_ptr<CredentialStore> store(new CredentialStore(path, std::move(db), !had_data));
  if (auto err = store->PrepareStatements()) return {nullptr, err};
  return {std::move(store), nullptr};
}

CredentialStore::CredentialStore(std::string path, SqliteHandle db, bool created)
    : path_(std::move(path)), created_(created), db_(std::move(db)) {}

errors::ErrorPtr CredentialStore::PrepareStatements() {
  struct Wanted {
    Statement* target;
    std::string_view sql;
  };
  const Wanted wanted[] = {
      {&select_hash_, "SELECT password_hash FROM users WHERE email = ?1"},
      {&select_all_hashes_, "SELECT password_hash FROM users"},
      {&select_data_version_, "PRAGMA data_version"},
      {&insert_user_, "INSERT INTO users (email, password_hash) VALUES (?1, ?2)"},
      {&update_hash_, "UPDATE users SET password_hash = ?2 WHERE email = ?1"},
      {&delete_user_, "DELETE FROM users WHERE email = ?1"},
      {&select_emails_, "SELECT email FROM users ORDER BY email"},
  };
  for (const Wanted& w : wanted) {
    *w.target = Prepare(db_.get(), w.sql);
    if (!*w.target) return open_error(path_, LastError(db_.get()));
  }
  return nullptr;
}

errors::ErrorPtr CredentialStore::DatabaseError(std::string_view action) const {
  return errors::New("credential database \"" + path_ + "\": " + std::string(action) + ": " + LastError(db_.get()));
}

std::optional<std::string> CredentialStore::StoredHash(std::string_view email) const {
  std::lock_guard lock(mu_);
  StatementUse use(select_hash_);
  if (!use->BindText(1, email) || use->Step() != SQLITE_ROW) return std::nullopt;
  return use->ColumnText(0);
}

HashParams CredentialStore::StrongestStoredParams() const {
  HashParams strongest = ParamsOf(Cost::Interactive);
  StatementUse use(select_all_hashes_);
  while (use->Step() == SQLITE_ROW) {
    std::optional<HashParams> p = ParseParams(use->ColumnText(0));
    if (!p) continue;  // a damaged hash fails its own check at once
    strongest.ops_limit = std::max(strongest.ops_limit, p->ops_limit);
    strongest.mem_limit_kib = std::max(strongest.mem_limit_kib, p->mem_limit_kib);
    strongest.lanes = std::max(strongest.lanes, p->lanes);
  }
  return strongest;
}

HashParams CredentialStore::DecoyParams() const {
  std::lock_guard lock(mu_);
  long long version = 0;
  {
    StatementUse use(select_data_version_);
    if (use->Step() == SQLITE_ROW) version = use->ColumnInt(0);
  }
  // Scanning every hash per unknown email would make such logins slow on a large database.
  if (!decoy_params_ || version != decoy_data_version_) {
    decoy_params_ = StrongestStoredParams();
    decoy_data_version_ = version;
  }
  return *decoy_params_;
}

bool CredentialStore::Verify(std::string_view email, std::string_view password) const {
  std::optional<std::string> hash = StoredHash(email);
  if (!hash) {
    // Same work as for a known email, so the answer's timing does not tell whether the email exists.
    (void)CheckPassword(MakeDecoyHash(DecoyParams()), password);
    return false;
  }
  return CheckPassword(*hash, password);
}

errors::ErrorPtr CredentialStore::Add(std::string_view email, std::string_view password, Cost cost) {
  auto [hash, err] = CheckedHash(email, password, cost);  // slow: outside the lock
  if (err) return err;

  std::lock_guard lock(mu_);
  StatementUse use(insert_user_);
  if (!use->BindText(1, email) || !use->BindText(2, hash)) return DatabaseError("add user");
  const int rc = use->Step();
  if (rc == SQLITE_DONE) {
    decoy_params_.reset();
    return nullptr;
  }
  if (rc == SQLITE_CONSTRAINT_PRIMARYKEY) return errors::New("user " + quoted(email) + " already exists");
  return DatabaseError("add user");
}

errors::ErrorPtr CredentialStore::SetPassword(std::string_view email, std::string_view password, Cost cost) {
  auto [hash, err] = CheckedHash(email, password, cost);  // slow: outside the lock
  if (err) return err;

  std::lock_guard lock(mu_);
  StatementUse use(update_hash_);
  if (!use->BindText(1, email) || !use->BindText(2, hash) || use->Step() != SQLITE_DONE) {
    return DatabaseError("change password");
  }
  if (sqlite3_changes(db_.get()) == 0) return errors::New("user " + quoted(email) + " does not exist");
  decoy_params_.reset();
  return nullptr;
}

errors::ErrorPtr CredentialStore::Remove(std::string_view email) {
  if (auto err = CheckEmail(email)) return err;
  std::lock_guard lock(mu_);
  StatementUse use(delete_user_);
  if (!use->BindText(1, email) || use->Step() != SQLITE_DONE) return DatabaseError("remove user");
  if (sqlite3_changes(db_.get()) == 0) return errors::New("user " + quoted(email) + " does not exist");
  decoy_params_.reset();
  return nullptr;
}

std::pair<std::vector<std::string>, errors::ErrorPtr> CredentialStore::List() const {
  std::lock_guard lock(mu_);
  StatementUse use(select_emails_);
  std::vector<std::string> emails;
  int rc;
  while ((rc = use->Step()) == SQLITE_ROW) emails.push_back(use->ColumnText(0));
  if (rc != SQLITE_DONE) return {{}, DatabaseError("list users")};
  return {std::move(emails), nullptr};
}

}  // namespace vesk::auth
