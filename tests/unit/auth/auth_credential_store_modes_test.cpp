// Opening without creating, whether Open made the database, and changing a password.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "auth/credential_store.h"
#include "support/temp_dir.h"

namespace vesk::auth {
namespace {

namespace fs = std::filesystem;

// The check on the path matters as much as the error: a refused open must not leave an empty file
// behind, since a later open would take that for a database to set up.
TEST(CredentialStoreModes, ExistingOnlyRefusesAMissingFileAndMakesNothing) {
  testing::TempDir dir;
  const std::string path = (dir.path() / "users.db").string();
  auto [store, err] = CredentialStore::Open(path, OpenMode::ExistingOnly);
  EXPECT_EQ(store, nullptr);
  ASSERT_NE(err, nullptr);
  // The text after the path is SQLite's own message for a file it cannot open.
  EXPECT_EQ(err->text(), "open credential database \"" + path + "\": unable to open database file");
  EXPECT_FALSE(fs::exists(path));
}

TEST(CredentialStoreModes, CreatedTellsWhetherOpenMadeTheDatabase) {
  testing::TempDir dir;
  const std::string path = (dir.path() / "users.db").string();
  {
    // The inner scope closes this store, so the opens below find a finished database on disk.
    auto [store, err] = CredentialStore::Open(path);
    ASSERT_EQ(err, nullptr) << err->text();
    EXPECT_TRUE(store->created());
    ASSERT_EQ(store->Add("a@x", "pw", Cost::Min), nullptr);
  }
  // With a database present, both modes must open it and report that they did not make it.
  for (OpenMode mode : {OpenMode::CreateIfMissing, OpenMode::ExistingOnly}) {
    auto [store, err] = CredentialStore::Open(path, mode);
    ASSERT_EQ(err, nullptr) << err->text();
    EXPECT_FALSE(store->created());
  }
  const std::string empty = (dir.path() / "empty.db").string();
  // The temporary stream creates a file of zero length and closes it at once.
  std::ofstream{empty};
  auto [store, err] = CredentialStore::Open(empty, OpenMode::ExistingOnly);
  ASSERT_EQ(err, nullptr) << err->text();
  EXPECT_TRUE(store->created());  // an empty file held no database; it has the schema now
}

TEST(CredentialStoreModes, SetPasswordReplacesTheHashOfAPresentUserOnly) {
  testing::TempDir dir;
  auto [store, err] = CredentialStore::Open((dir.path() / "users.db").string());
  ASSERT_EQ(err, nullptr) << err->text();
  ASSERT_EQ(store->Add("a@x", "old", Cost::Min), nullptr);
  ASSERT_EQ(store->SetPassword("a@x", "new", Cost::Min), nullptr);
  EXPECT_TRUE(store->Verify("a@x", "new"));
  EXPECT_FALSE(store->Verify("a@x", "old"));

  // An absent user, an empty password and an empty email each have their own message.
  struct Case {
    std::string email, password, message;
  };
  const Case cases[] = {
      {"b@x", "pw", "user \"b@x\" does not exist"},
      {"a@x", "", "the password must not be empty"},
      {"", "pw", "the email must not be empty"},
  };
  for (const Case& c : cases) {
    errors::ErrorPtr e = store->SetPassword(c.email, c.password, Cost::Min);
    ASSERT_NE(e, nullptr) << c.message;
    EXPECT_EQ(e->text(), c.message);
  }
  // The refused calls, one of them for this very user, left the stored password alone.
  EXPECT_TRUE(store->Verify("a@x", "new"));
}

}  // namespace
}  // namespace vesk::auth
