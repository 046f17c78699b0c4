// The users database layout, and the check that a file holds it.
#pragma once

#include <optional>
#include <string>

struct sqlite3;

namespace vesk::auth {

// Marks our files in the SQLite header ("vesk" in ASCII) so another application's database is refused.
inline constexpr long long kApplicationId = 0x7665736B;
inline constexpr long long kSchemaVersion = 1;

// Creates the schema in an empty database, or checks that an existing one is ours, of our version,
// and undamaged. The reason on failure.
std::optional<std::string> EnsureSchema(sqlite3* db);

}  // namespace vesk::auth
