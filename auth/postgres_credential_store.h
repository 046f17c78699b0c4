// The users database in PostgreSQL: the same table as the SQLite file (users: email, password_hash),
// the same Argon2id hashes and the same decoy check for an unknown email. Every query is parameterised.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "auth/user_store.h"

typedef struct pg_conn PGconn;

namespace vesk::auth {

class PostgresCredentialStore final : public UserStore {
 public:
  // Connects once to create the table when it is missing. A database that cannot be reached now is an
  // error naming host and reason (never the password); later outages make checks Unavailable instead,
  // and the store reconnects by itself.
  static std::pair<std::unique_ptr<PostgresCredentialStore>, errors::ErrorPtr> Open(const std::string& url,
                                                                                    std::size_t connections);
  ~PostgresCredentialStore() override;

  // Safe from many threads at once; at most `connections` ask the database at the same time, the
  // others wait for a free connection. The password check runs with no connection held.
  Verdict Check(std::string_view email, std::string_view password) const override;
  bool Verify(std::string_view email, std::string_view password) const override {
    return Check(email, password) == Verdict::Accepted;
  }

  errors::ErrorPtr Add(std::string_view email, std::string_view password, Cost cost = Cost::Interactive) override;
  errors::ErrorPtr SetPassword(std::string_view email, std::string_view password,
                               Cost cost = Cost::Interactive) override;
  errors::ErrorPtr Remove(std::string_view email) override;
  std::pair<std::vector<std::string>, errors::ErrorPtr> List() const override;
  const std::string& location() const override { return url_; }

 private:
  PostgresCredentialStore(std::string url, std::string password, std::size_t connections);

  struct Lease;  // held for one piece of work; Release when it ends
  // A connection of the pool, made when none is idle; the error when the database cannot be reached.
  std::pair<PGconn*, errors::ErrorPtr> Acquire() const;
  // Back to the pool, or closed when it broke.
  void Release(PGconn* conn) const;
  std::pair<PGconn*, errors::ErrorPtr> Connect() const;
  // The database's message with the URL's password, should it appear, masked.
  std::string Scrub(std::string message) const;
  // The connection's last error message, trimmed and scrubbed.
  std::string LastMessage(PGconn* conn) const;
  // Each parameter the highest among the stored hashes and the default cost, looked up again at most
  // every few seconds so that an unknown email costs one query like a known one.
  HashParams DecoyParams(PGconn* conn) const;

  const std::string url_;
  const std::string password_;  // only to mask it in messages
  const std::size_t connections_;
  mutable std::mutex mu_;
  mutable std::condition_variable freed_;
  mutable std::vector<PGconn*> idle_;  // guarded by mu_
  mutable std::size_t open_ = 0;       // guarded by mu_: idle and leased
  mutable std::mutex decoy_mu_;
  mutable std::optional<HashParams> decoy_params_;  // guarded by decoy_mu_
  mutable std::chrono::steady_clock::time_point decoy_at_;
};

}  // namespace vesk::auth
