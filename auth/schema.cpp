#include "auth/schema.h"

#include <sqlite3.h>

#include "auth/sqlite_handle.h"

namespace vesk::auth {
namespace {

constexpr const char* kCreateSchema = R"sql(
CREATE TABLE IF NOT EXISTS users (
  email TEXT PRIMARY KEY NOT NULL,
  password_hash TEXT NOT NULL
);
PRAGMA application_id = 1986360171;
PRAGMA user_version = 1;
)sql";
static_assert(kApplicationId == 1986360171 && kSchemaVersion == 1, "keep kCreateSchema in step");

struct Header {
  long long application_id = 0;
  long long objects = 0;
};

// Reading the header is also the first real read of the file: a file that is no database fails here.
std::optional<Header> read_header(sqlite3* db, std::string* reason) {
  Header h;
  auto id = QueryInt(db, "PRAGMA application_id", reason);
  if (!id) return std::nullopt;
  auto objects = QueryInt(db, "SELECT count(*) FROM sqlite_schema", reason);
  if (!objects) return std::nullopt;
  h.application_id = *id;
  h.objects = *objects;
  return h;
}

bool is_blank(const Header& h) { return h.application_id == 0 && h.objects == 0; }

// Creates the schema unless another process did so first; BEGIN IMMEDIATE makes the check and the
// creation one step for every process sharing the file.
std::optional<std::string> create_schema(sqlite3* db) {
  if (auto reason = Execute(db, "BEGIN IMMEDIATE")) return reason;
  std::string reason;
  auto header = read_header(db, &reason);
  std::optional<std::string> failure;
  if (!header) {
    failure = reason;
  } else if (is_blank(*header)) {
    failure = Execute(db, kCreateSchema);
  }
  if (failure) {
    Execute(db, "ROLLBACK");
    return failure;
  }
  return Execute(db, "COMMIT");
}

std::optional<std::string> check_schema(sqlite3* db) {
  std::string reason;
  auto header = read_header(db, &reason);
  if (!header) return reason;
  if (header->application_id != kApplicationId) {
    return "not a vesk user database (application id " + std::to_string(header->application_id) + ")";
  }
  auto version = QueryInt(db, "PRAGMA user_version", &reason);
  if (!version) return reason;
  if (*version != kSchemaVersion) return "unsupported user database version " + std::to_string(*version);
  auto columns =
      QueryInt(db, "SELECT count(*) FROM pragma_table_info('users') WHERE name IN ('email', 'password_hash')", &reason);
  if (!columns) return reason;
  if (*columns != 2) return "the users table lacks its email and password_hash columns";

  // A damaged page elsewhere in the file would otherwise only show up at some later login.
  Statement check = Prepare(db, "PRAGMA quick_check");
  if (!check) return LastError(db);
  StatementUse use(check);
  std::string verdict;
  int rc;
  // The first row is "ok", or a list of problems that starts with a "*** in database main ***" heading.
  while ((rc = use->Step()) == SQLITE_ROW) {
    std::string line = use->ColumnText(0);
    if (line == "ok") return std::nullopt;
    if (line.rfind("***", 0) == 0) continue;
    verdict = line;
    break;
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return LastError(db);
  return "damaged: " + (verdict.empty() ? std::string("integrity check failed") : verdict);
}

}  // namespace

std::optional<std::string> EnsureSchema(sqlite3* db) {
  std::string reason;
  auto header = read_header(db, &reason);
  if (!header) return reason;
  if (is_blank(*header)) {
    if (auto failure = create_schema(db)) return failure;
  }
  return check_schema(db);
}

}  // namespace vesk::auth
