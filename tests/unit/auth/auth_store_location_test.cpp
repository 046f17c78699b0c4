// The credential store's location as the start-up line shows it: absolute file paths, URLs without
// their passwords.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "auth/store_location.h"
#include "platform/path_text.h"

namespace vesk::auth {
namespace {

TEST(StoreLocationText, FilePathsBecomeAbsoluteAndUrlsLoseTheirPasswords) {
  const std::string cwd = platform::PathText(std::filesystem::current_path());
  const std::pair<std::string, std::string> cases[] = {
      {"data/users.db", cwd + "/data/users.db"},
      {"./a/../users.db", cwd + "/users.db"},
      {"/srv/vesk/users.db", "/srv/vesk/users.db"},
      {"postgresql://vesk:s3cret@db.example:5432/vesk", "postgresql://vesk:xxxxx@db.example:5432/vesk"},
      {"postgresql://vesk:p@ss@db/vesk?sslmode=require", "postgresql://vesk:xxxxx@db/vesk?sslmode=require"},
      {"postgresql://vesk@db/vesk", "postgresql://vesk@db/vesk"},
      {"postgresql://db/vesk?user=a@b", "postgresql://db/vesk?user=a@b"},
  };
  for (const auto& [location, shown] : cases) EXPECT_EQ(StoreLocationText(location), shown) << location;
}

}  // namespace
}  // namespace vesk::auth
