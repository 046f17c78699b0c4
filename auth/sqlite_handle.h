// Owning handles for a SQLite connection and its prepared statements, with the few calls the
// credential store needs. Values are always bound as parameters, never spliced into SQL text.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vesk::auth {

struct SqliteCloser {
  void operator()(sqlite3* db) const;
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* stmt) const;
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

// One prepared statement; Reset() makes it ready for the next use and drops its bound values.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, std::unique_ptr<sqlite3_stmt, StatementFinalizer> stmt) : db_(db), stmt_(std::move(stmt)) {}

  explicit operator bool() const { return stmt_ != nullptr; }

  // Binds text to the 1-based parameter `index`; the text is copied by SQLite.
  bool BindText(int index, std::string_view text);
  // One step: SQLITE_ROW, SQLITE_DONE or an error code.
  int Step();
  // Column `index` of the current row as text (empty for NULL).
  std::string ColumnText(int index) const;
  long long ColumnInt(int index) const;
  // Resets the statement and clears its bindings so no value outlives its use.
  void Reset();

 private:
  sqlite3* db_ = nullptr;
  std::unique_ptr<sqlite3_stmt, StatementFinalizer> stmt_;
};

// Resets a statement when the scope ends, whatever path leaves it.
class StatementUse {
 public:
  explicit StatementUse(Statement& s) : s_(s) {}
  ~StatementUse() { s_.Reset(); }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  Statement* operator->() { return &s_; }

 private:
  Statement& s_;
};

// Prepares `sql`; an empty Statement on failure (the reason is in LastError(db)).
Statement Prepare(sqlite3* db, std::string_view sql);

// Runs SQL without results; the SQLite reason on failure.
std::optional<std::string> Execute(sqlite3* db, const char* sql);

// Runs a query whose first row's first column is an integer.
std::optional<long long> QueryInt(sqlite3* db, std::string_view sql, std::string* reason);

// The connection's latest error message.
std::string LastError(sqlite3* db);

}  // namespace vesk::auth
