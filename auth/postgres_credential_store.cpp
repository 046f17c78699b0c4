/*
 * Keeps users in a PostgreSQL table, reached through a bounded pool of libpq connections. Each
 * operation acquires a connection, wraps it in a Lease, runs its statement with Exec and copies
 * what it needs out of the Result; the lease then gives the connection back through Release. The
 * pool's idle list and slot count are guarded by mu_, the cached decoy cost by decoy_mu_. Password
 * hashing and checking happen without a connection, so slow work does not hold up other callers'
 * queries.
 */
#include "auth/postgres_credential_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <utility>

#include "auth/sodium_init.h"

namespace vesk::auth {
namespace {

// How long a computed decoy cost is reused before the stored hashes are scanned again.
constexpr auto kDecoyRefresh = std::chrono::seconds(5);
// libpq's own default waits for ever on a host that does not answer.
constexpr const char* kConnectTimeoutSeconds = "3";

// Harmless to run at each Open, as an existing table is left alone. Add depends on the primary key
// to refuse a duplicate email.
constexpr const char* kCreateTable = R"sql(
CREATE TABLE IF NOT EXISTS users (
  email TEXT PRIMARY KEY NOT NULL,
  password_hash TEXT NOT NULL
))sql";

// A query's result, cleared on every path.
struct Result {
  explicit Result(PGresult* r) : res(r) {}
  // PQclear accepts null, and PQresultStatus reports null as a fatal error, so callers need no
  // separate null check.
  ~Result() { PQclear(res); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ExecStatusType status() const { return PQresultStatus(res); }
  PGresult* res;
};

Result Exec(PGconn* conn, const char* sql, std::initializer_list<std::string_view> params) {
  std::vector<std::string> texts(params.begin(), params.end());  // libpq wants them NUL-terminated
  std::vector<const char*> values;
  // The pointers refer into `texts`, so they are taken only once that vector is complete, and it
  // must outlive the query call.
  for (const std::string& t : texts) values.push_back(t.c_str());
  return Result(PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
}

std::string quoted(std::string_view email) { return "\"" + std::string(email) + "\""; }

// The password written in the URL (percent-decoded), or empty.
std::string UrlPassword(const std::string& url) {
  // Used for scrubbing messages. A URL that does not parse yields an empty password, the same as
  // one without any.
  std::string password;
  char* err = nullptr;
  PQconninfoOption* options = PQconninfoParse(url.c_str(), &err);
  if (err != nullptr) PQfreemem(err);
  if (options == nullptr) return password;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    // Copies the value, because the option array that owns it is freed below.
    if (std::string_view(o->keyword) == "password" && o->val != nullptr) password = o->val;
  }
  PQconninfoFree(options);
  return password;
}

// libpq ends its messages with a line feed, which would break the error line they are put into.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

// A connection of the pool held for one piece of work, handed back when the lease ends (or earlier,
// with Return, before slow work that needs no connection).
struct PostgresCredentialStore::Lease {
  Lease(const PostgresCredentialStore& store, PGconn* conn) : store_(store), conn_(conn) {}
  ~Lease() { Return(); }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  PGconn* conn() const { return conn_; }
  void Return() {
    // The exchange leaves null behind, so the destructor does nothing after an early Return and a
    // connection is never released twice.
    if (conn_ != nullptr) store_.Release(std::exchange(conn_, nullptr));
  }

 private:
  const PostgresCredentialStore& store_;
  PGconn* conn_;
};

bool IsPostgresLocation(std::string_view location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::pair<std::unique_ptr<PostgresCredentialStore>, errors::ErrorPtr> PostgresCredentialStore::Open(
    const std::string& url, std::size_t connections) {
  try {
    EnsureSodium();
  } catch (const errors::Fault& fault) {
    return {nullptr, errors::New(std::string("open credential database: ") + fault.what())};
  }
  char* parse_error = nullptr;
  // Parsed here only to report a malformed URL as such, before any attempt to reach a server; the
  // parsed options are then dropped.
  PQconninfoOption* parsed = PQconninfoParse(url.c_str(), &parse_error);
  if (parsed == nullptr) {
    // libpq's reason quotes no part of the URL's user information.
    std::string why = parse_error != nullptr ? Trimmed(parse_error) : "not a valid URL";
    if (parse_error != nullptr) PQfreemem(parse_error);
    return {nullptr, errors::New("open credential database: the PostgreSQL URL cannot be read: " + why)};
  }
  PQconninfoFree(parsed);
  std::unique_ptr<PostgresCredentialStore> store(
      new PostgresCredentialStore(url, UrlPassword(url), std::max<std::size_t>(connections, 1)));
  {
    auto [conn, err] = store->Acquire();
    if (err) return {nullptr, err};
    // Declared after `store`, so on an early return the lease hands its connection back before the
    // store is destroyed.
    Lease lease(*store, conn);
    Result created = Exec(conn, kCreateTable, {});
    if (created.status() != PGRES_COMMAND_OK) {
      return {nullptr, errors::New("open credential database: create the users table: " + store->LastMessage(conn))};
    }
  }
  return {std::move(store), nullptr};
}

PostgresCredentialStore::PostgresCredentialStore(std::string url, std::string password, std::size_t connections)
    : url_(std::move(url)), password_(std::move(password)), connections_(connections) {}

PostgresCredentialStore::~PostgresCredentialStore() {
  // Closes idle connections only. A Lease refers to the store, so all leases must have ended by
  // now.
  for (PGconn* c : idle_) PQfinish(c);
}

// Reads the connection's latest error, so it must be called while the connection is still leased
// and before another statement runs on it.
std::string PostgresCredentialStore::LastMessage(PGconn* conn) const { return Scrub(Trimmed(PQerrorMessage(conn))); }

std::string PostgresCredentialStore::Scrub(std::string message) const {
  // An empty string is found at every position, so without this test the loop below would never
  // end.
  if (password_.empty()) return message;
  for (std::size_t at = message.find(password_); at != std::string::npos; at = message.find(password_, at)) {
    message.replace(at, password_.size(), "xxxxx");
  }
  return message;
}

std::pair<PGconn*, errors::ErrorPtr> PostgresCredentialStore::Connect() const {
  // The URL's own connect_timeout, when it has one, wins over ours (later keywords override).
  const char* keywords[] = {"connect_timeout", "dbname", nullptr};
  const char* values[] = {kConnectTimeoutSeconds, url_.c_str(), nullptr};
  // The last argument, 1, lets libpq expand dbname as a connection URL; with 0 the whole URL would
  // be taken for a database name.
  PGconn* conn = PQconnectdbParams(keywords, values, 1);
  if (conn != nullptr && PQstatus(conn) == CONNECTION_OK) {
    // The server's notices ("relation already exists, skipping") are no business of the console.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    return {conn, nullptr};
  }
  std::string why = conn != nullptr ? Scrub(Trimmed(PQerrorMessage(conn))) : "out of memory";
  // A failed connection object must still be freed, but only after its message has been copied
  // above. PQfinish accepts null.
  PQfinish(conn);
  return {nullptr, errors::New("credential database unreachable: " + why)};
}

std::pair<PGconn*, errors::ErrorPtr> PostgresCredentialStore::Acquire() const {
  {
    std::unique_lock lock(mu_);
    // open_ counts connections that are idle, leased or still being made. With a limit of 2 and
    // both leased, a third caller sleeps until Release adds one to the idle list or closes a
    // broken one and frees its slot.
    freed_.wait(lock, [&] { return !idle_.empty() || open_ < connections_; });
    if (!idle_.empty()) {
      // An idle connection is handed out without a probe. If the server has dropped it, the query
      // fails and Release then discards it.
      PGconn* conn = idle_.back();
      idle_.pop_back();
      return {conn, nullptr};
    }
    ++open_;  // a slot taken while connecting, outside the lock
  }
  auto [conn, err] = Connect();
  if (err) {
    // The slot taken above goes back when connecting fails, and one waiter is woken to try for
    // itself; otherwise failed attempts would use up the pool.
    std::lock_guard lock(mu_);
    --open_;
    freed_.notify_one();
  }
  return {conn, err};
}

void PostgresCredentialStore::Release(PGconn* conn) const {
  std::lock_guard lock(mu_);
  if (PQstatus(conn) == CONNECTION_OK) {
    idle_.push_back(conn);
  } else {
    PQfinish(conn);  // broken: the next lease connects anew
    --open_;
  }
  // One release makes room for one caller, by an idle connection or a free slot, so waking one
  // waiter is enough.
  freed_.notify_one();
}

// Finds the cost an unknown email's check should have. The lock is held during the query, so
// callers arriving together wait for one scan and share its result. The caller lends its own
// connection, which avoids a second Acquire that could block when the pool is exhausted.
HashParams PostgresCredentialStore::DecoyParams(PGconn* conn) const {
  std::lock_guard lock(decoy_mu_);
  const auto now = std::chrono::steady_clock::now();
  if (decoy_params_ && now - decoy_at_ < kDecoyRefresh) return *decoy_params_;
  HashParams strongest = ParamsOf(Cost::Interactive);
  Result all = Exec(conn, "SELECT password_hash FROM users", {});
  // A failed scan falls back to the older value, or the default cost, and is not cached, so the
  // next call tries again.
  if (all.status() != PGRES_TUPLES_OK) return decoy_params_.value_or(strongest);
  for (int row = 0; row < PQntuples(all.res); ++row) {
    std::optional<HashParams> p = ParseParams(PQgetvalue(all.res, row, 0));
    if (!p) continue;  // a damaged hash fails its own check at once
    // Each maximum is taken separately: a default of 65536 KiB and 2 passes with a stored hash of
    // 131072 KiB and 1 pass gives 131072 KiB and 2 passes.
    strongest.ops_limit = std::max(strongest.ops_limit, p->ops_limit);
    strongest.mem_limit_kib = std::max(strongest.mem_limit_kib, p->mem_limit_kib);
    strongest.lanes = std::max(strongest.lanes, p->lanes);
  }
  decoy_params_ = strongest;
  decoy_at_ = now;
  return strongest;
}

// Looks up the hash, gives the connection back, then does the costly check. Unavailable is kept
// apart from Rejected so that an outage is not reported as a wrong password.
Verdict PostgresCredentialStore::Check(std::string_view email, std::string_view password) const {
  auto [conn, err] = Acquire();
  if (err) return Verdict::Unavailable;
  Lease lease(*this, conn);
  std::optional<std::string> hash;
  HashParams decoy;
  {
    Result found = Exec(conn, "SELECT password_hash FROM users WHERE email = $1", {email});
    if (found.status() != PGRES_TUPLES_OK) return Verdict::Unavailable;  // never a guess either way
    // Copied into a string, since the result's memory goes away at the end of this block.
    if (PQntuples(found.res) > 0) hash = PQgetvalue(found.res, 0, 0);
  }
  // Must come before the lease is returned, as it may query on this connection.
  if (!hash) decoy = DecoyParams(conn);
  lease.Return();  // the slow check below needs no connection
  if (!hash) {
    // Same work as for a known email, so the answer's timing does not tell whether the email exists.
    (void)CheckPassword(MakeDecoyHash(decoy), password);
    return Verdict::Rejected;
  }
  return CheckPassword(*hash, password) ? Verdict::Accepted : Verdict::Rejected;
}

errors::ErrorPtr PostgresCredentialStore::Add(std::string_view email, std::string_view password, Cost cost) {
  auto [hash, hash_err] = CheckedHash(email, password, cost);  // slow: no connection held
  if (hash_err) return hash_err;
  auto [conn, err] = Acquire();
  if (err) return err;
  Lease lease(*this, conn);
  // Inserts without looking first: when two callers add the same email at once, the primary key
  // lets just one succeed and the other gets the error below.
  Result inserted = Exec(conn, "INSERT INTO users (email, password_hash) VALUES ($1, $2)", {email, hash});
  if (inserted.status() == PGRES_COMMAND_OK) return nullptr;
  const char* state = PQresultErrorField(inserted.res, PG_DIAG_SQLSTATE);
  if (state != nullptr && std::string_view(state) == "23505") {  // unique_violation
    return errors::New("user " + quoted(email) + " already exists");
  }
  return errors::New("credential database: add user: " + LastMessage(conn));
}

errors::ErrorPtr PostgresCredentialStore::SetPassword(std::string_view email, std::string_view password, Cost cost) {
  auto [hash, hash_err] = CheckedHash(email, password, cost);  // slow: no connection held
  if (hash_err) return hash_err;
  auto [conn, err] = Acquire();
  if (err) return err;
  Lease lease(*this, conn);
  // Parameters are matched by number, not by their place in the SQL text, so the email comes first
  // although $2 is written before $1.
  Result updated = Exec(conn, "UPDATE users SET password_hash = $2 WHERE email = $1", {email, hash});
  if (updated.status() != PGRES_COMMAND_OK) {
    return errors::New("credential database: change password: " + LastMessage(conn));
  }
  // An update that matches no row still succeeds in SQL; only the affected-row count, which libpq
  // gives as text, shows that the user is absent.
  if (std::string_view(PQcmdTuples(updated.res)) == "0")
    return errors::New("user " + quoted(email) + " does not exist");
  return nullptr;
}

errors::ErrorPtr PostgresCredentialStore::Remove(std::string_view email) {
  // A malformed email is refused before waiting for a connection.
  if (auto err = CheckEmail(email)) return err;
  auto [conn, err] = Acquire();
  if (err) return err;
  Lease lease(*this, conn);
  Result deleted = Exec(conn, "DELETE FROM users WHERE email = $1", {email});
  if (deleted.status() != PGRES_COMMAND_OK)
    return errors::New("credential database: remove user: " + LastMessage(conn));
  // As in SetPassword, deleting nothing is a successful statement, so the count decides whether
  // the user existed.
  if (std::string_view(PQcmdTuples(deleted.res)) == "0")
    return errors::New("user " + quoted(email) + " does not exist");
  return nullptr;
}

std::pair<std::vector<std::string>, errors::ErrorPtr> PostgresCredentialStore::List() const {
  auto [conn, err] = Acquire();
  if (err) return {{}, err};
  Lease lease(*this, conn);
  // Byte order, as the SQLite file lists them, whatever the database's collation.
  Result all = Exec(conn, "SELECT email FROM users ORDER BY email COLLATE \"C\"", {});
  // An empty table also reports PGRES_TUPLES_OK and gives an empty list without an error.
  if (all.status() != PGRES_TUPLES_OK)
    return {{}, errors::New("credential database: list users: " + LastMessage(conn))};
  std::vector<std::string> emails;
  for (int row = 0; row < PQntuples(all.res); ++row) emails.emplace_back(PQgetvalue(all.res, row, 0));
  return {std::move(emails), nullptr};
}

}  // namespace vesk::auth
