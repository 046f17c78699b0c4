/*
 * Wraps the SQLite C calls: Prepare compiles SQL into an owning Statement, which callers bind,
 * step and read, with StatementUse resetting it afterwards. Execute and QueryInt are one-shot
 * helpers built on the same connection.
 */
#include "auth/sqlite_handle.h"

#include <sqlite3.h>

namespace vesk::auth {

// The v2 close tolerates statements still open: the connection lingers until the last one is
// finalized.
void SqliteCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void StatementFinalizer::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

bool Statement::BindText(int index, std::string_view text) {
  return sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) == SQLITE_OK;
}

int Statement::Step() { return sqlite3_step(stmt_.get()); }

std::string Statement::ColumnText(int index) const {
  const unsigned char* text = sqlite3_column_text(stmt_.get(), index);
  if (!text) return {};
  // The byte count is asked for after the text call, so it measures the UTF-8 form and keeps
  // embedded NULs.
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), index)));
}

long long Statement::ColumnInt(int index) const { return sqlite3_column_int64(stmt_.get(), index); }

void Statement::Reset() {
  sqlite3_reset(stmt_.get());
  // sqlite3_reset alone leaves bound values in place.
  sqlite3_clear_bindings(stmt_.get());
}

Statement Prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(raw);
    return {};
  }
  return Statement(db, std::unique_ptr<sqlite3_stmt, StatementFinalizer>(raw));
}

std::optional<std::string> Execute(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return std::nullopt;
  // Copied before sqlite3_free releases the message.
  std::string reason = message ? message : LastError(db);
  sqlite3_free(message);
  return reason;
}

std::optional<long long> QueryInt(sqlite3* db, std::string_view sql, std::string* reason) {
  Statement stmt = Prepare(db, sql);
  if (!stmt) {
    *reason = LastError(db);
    return std::nullopt;
  }
  // Declared after stmt, so the reset runs before the statement is finalized.
  StatementUse use(stmt);
  int rc = use->Step();
  if (rc == SQLITE_ROW) return use->ColumnInt(0);
  *reason = rc == SQLITE_DONE ? std::string("no result") : LastError(db);
  return std::nullopt;
}

// A null handle means SQLite could not allocate the connection.
std::string LastError(sqlite3* db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

}  // namespace vesk::auth
