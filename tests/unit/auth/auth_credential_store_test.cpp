/*
 * Tests the credential store from outside, on real SQLite files in temporary directories. Most
 * tests open a store through open_ok, act on it and check the answers; others prepare or alter the
 * file with raw_sql or plain file writes, then look at what the store makes of it. Later parts
 * cover the cost of the decoy hash and the permission bits of the database and its side files. A
 * store is often closed by a scope or as a temporary, so that the next step works on what reached
 * the disk.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "auth/credential_store.h"
#include "auth/schema.h"
#include "support/lines.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace vesk::auth {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;
using testing::TempDir;

// A failed open is recorded and a null store returned, so callers that use the result check it for
// null first. The move is needed because store is a structured binding, which a plain return would
// try to copy, and a unique_ptr cannot be copied.
std::unique_ptr<CredentialStore> open_ok(const std::string& path) {
  auto [store, err] = CredentialStore::Open(path);
  EXPECT_EQ(err, nullptr) << err->text();
  return std::move(store);
}

// Gives the error text for comparison; an open that succeeds by mistake yields a marker string in
// place of a null dereference.
std::string open_error(const std::string& path) {
  auto [store, err] = CredentialStore::Open(path);
  EXPECT_EQ(store, nullptr);
  return err ? err->text() : std::string("(no error)");
}

// Runs SQL on the file directly, as another program would.
void raw_sql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  // The message belongs to SQLite, so it is copied before being freed. The assertion waits until
  // the handle is closed, because a failing ASSERT returns from the function at once.
  std::string text = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

TEST(CredentialStore, MissingFileIsCreatedWithItsSchema) {
  TempDir dir;
  const std::string path = dir / "users.db";
  ASSERT_FALSE(fs::exists(path));
  auto store = open_ok(path);
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(fs::exists(path));
  auto [emails, err] = store->List();
  EXPECT_EQ(err, nullptr);
  EXPECT_TRUE(emails.empty());

  // A separate connection reads the file itself, so this checks what was written and not what the
  // store remembers.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA application_id", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(stmt, 0), kApplicationId);
  sqlite3_finalize(stmt);
  // Preparing this statement fails when there is no users table, so success already proves that
  // the schema exists.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM users", -1, &stmt, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

TEST(CredentialStore, AnEmptyFileGetsTheSchema) {
  TempDir dir;
  const std::string path = dir / "empty.db";
  // Opening and closing the stream leaves a file of zero bytes, which SQLite accepts as a new
  // database.
  std::ofstream(path).close();
  auto store = open_ok(path);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->Add("a@example.com", "pw", Cost::Min), nullptr);
}

TEST(CredentialStore, AddVerifyRemoveList) {
  TempDir dir;
  auto store = open_ok(dir / "users.db");
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(store->Add("user1", "correct horse", Cost::Min), nullptr);
  ASSERT_EQ(store->Add("b@example.com", "battery", Cost::Min), nullptr);
  ASSERT_EQ(store->Add("A@example.com", "staple", Cost::Min), nullptr);

  EXPECT_TRUE(store->Verify("user1", "correct horse"));
  EXPECT_TRUE(store->Verify("b@example.com", "battery"));
  EXPECT_FALSE(store->Verify("b@example.com", "correct horse"));  // another user's password

  auto [emails, err] = store->List();
  EXPECT_EQ(err, nullptr);
  // Uppercase sorts before lowercase: 'A' is 0x41, 'b' 0x62 and 'u' 0x75.
  EXPECT_EQ(emails, (std::vector<std::string>{"A@example.com", "b@example.com", "user1"}));  // byte order

  ASSERT_EQ(store->Remove("b@example.com"), nullptr);
  EXPECT_FALSE(store->Verify("b@example.com", "battery"));
  EXPECT_EQ(store->List().first, (std::vector<std::string>{"A@example.com", "user1"}));
}

TEST(CredentialStore, UsersOutliveTheProcessThatAddedThem) {
  TempDir dir;
  const std::string path = dir / "users.db";
  // The store is a temporary, destroyed at the end of this statement, so the reopening below has
  // to find the user in the file.
  ASSERT_EQ(open_ok(path)->Add("user1", "pw", Cost::Min), nullptr);
  auto reopened = open_ok(path);
  ASSERT_NE(reopened, nullptr);
  EXPECT_TRUE(reopened->Verify("user1", "pw"));
  EXPECT_EQ(reopened->List().first, std::vector<std::string>{"user1"});
}

TEST(CredentialStore, RejectedPairsAreAllFalse) {
  TempDir dir;
  auto store = open_ok(dir / "users.db");
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(store->Add("user1", "secret", Cost::Min), nullptr);
  struct Case {
    const char* email;
    std::string password;
  };
  // The explicit length 7 keeps the trailing NUL in the string. A comparison that stopped at the
  // NUL would accept it as "secret".
  const Case cases[] = {
      {"user1", "wrong"},
      {"user1", ""},
      {"user1", "secret "},
      {"user1", "Secret"},
      {"user1", std::string("secret\0", 7)},
      {"nobody", "secret"},
      {"", "secret"},
      {"User1", "secret"},   // emails match exactly: no case folding
      {" user1", "secret"},  // ... and no trimming
      {"user1 ", "secret"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(store->Verify(c.email, c.password)) << "email \"" << c.email << "\"";
  }
  // Shows that the rejections above came from the pairs and that the user still works after them.
  EXPECT_TRUE(store->Verify("user1", "secret"));
}

TEST(CredentialStore, UnknownEmailIsFalseOnAnEmptyStore) {
  TempDir dir;
  auto store = open_ok(dir / "users.db");
  ASSERT_NE(store, nullptr);
  EXPECT_FALSE(store->Verify("nobody", "x"));
}

TEST(CredentialStore, DuplicateAndMissingUsersAreErrors) {
  TempDir dir;
  auto store = open_ok(dir / "users.db");
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(store->Add("user1", "first", Cost::Min), nullptr);

  auto dup = store->Add("user1", "second", Cost::Min);
  ASSERT_NE(dup, nullptr);
  EXPECT_EQ(dup->text(), "user \"user1\" already exists");
  // Add must refuse a taken email without touching the row; otherwise it could serve to change
  // someone's password.
  EXPECT_TRUE(store->Verify("user1", "first"));  // the first password stays
  EXPECT_FALSE(store->Verify("user1", "second"));

  auto missing = store->Remove("nobody");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->text(), "user \"nobody\" does not exist");

  ASSERT_EQ(store->Remove("user1"), nullptr);
  // A second removal finds no row and has to say so, the same as for a user who was never added.
  auto again = store->Remove("user1");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->text(), "user \"user1\" does not exist");
}

TEST(CredentialStore, BadEmailsAndPasswordsAreRefused) {
  TempDir dir;
  auto store = open_ok(dir / "users.db");
  ASSERT_NE(store, nullptr);
  struct Case {
    std::string email;
    std::string password;
    std::string error;
  };
  // The length 3 keeps the NUL inside the email, which would otherwise end at "a". 0x7f is DEL, a
  // control character that lies above the printable ASCII range.
  const Case cases[] = {
      {"", "pw", "the email must not be empty"},
      {"a\nb", "pw", "the email must not contain control characters"},
      {"a\tb", "pw", "the email must not contain control characters"},
      {std::string("a\0b", 3), "pw", "the email must not contain control characters"},
      {"a\x7f", "pw", "the email must not contain control characters"},
      {"user1", "", "the password must not be empty"},
  };
  for (const Case& c : cases) {
    auto err = store->Add(c.email, c.password, Cost::Min);
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->text(), c.error);
  }
  // No refused pair may have left a row behind.
  EXPECT_TRUE(store->List().first.empty());
  // Unusual but printable emails are stored as given.
  for (const char* email : {"  spaced  ", "ユーザー@例え.jp", "x'); DROP TABLE users; --"}) {
    EXPECT_EQ(store->Add(email, "pw", Cost::Min), nullptr) << email;
    // The email holding SQL must come back as plain data. Had it been run as a statement, the
    // users table would be gone and the count of 3 below would fail.
    EXPECT_TRUE(store->Verify(email, "pw")) << email;
  }
  EXPECT_EQ(store->List().first.size(), 3u);
}

TEST(CredentialStore, PasswordsAreNeverStoredInTheClear) {
  TempDir dir;
  const std::string path = dir / "users.db";
  {
    // The scope closes the store before the file is read as raw bytes.
    auto store = open_ok(path);
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->Add("user1", "Very-Distinct-Password-1234", Cost::Min), nullptr);
  }
  const std::string bytes = ReadFile(path);
  // Finding the email and the hash prefix proves that the row is in these bytes, which gives the
  // missing password its meaning.
  EXPECT_NE(bytes.find("user1"), std::string::npos);
  EXPECT_NE(bytes.find("$argon2id$"), std::string::npos);
  EXPECT_EQ(bytes.find("Very-Distinct-Password-1234"), std::string::npos);
}

TEST(CredentialStore, DamagedHashRowIsARejectionNotACrash) {
  TempDir dir;
  const std::string path = dir / "users.db";
  ASSERT_EQ(open_ok(path)->Add("user1", "pw", Cost::Min), nullptr);
  // Three unusable hashes: text in no hash format, an empty string, and a memory cost of twenty
  // nines, which does not fit in 64 bits. Rows like these have to be written around the store,
  // since Add makes its own hashes.
  raw_sql(path,
          "INSERT INTO users VALUES ('broken', 'not a hash'), ('null-ish', ''), "
          "('huge', '$argon2id$v=19$m=99999999999999999999,t=1,p=1$AAAA$AAAA');");
  auto store = open_ok(path);
  ASSERT_NE(store, nullptr);
  EXPECT_FALSE(store->Verify("broken", "not a hash"));
  EXPECT_FALSE(store->Verify("null-ish", ""));
  EXPECT_FALSE(store->Verify("huge", "pw"));
  EXPECT_FALSE(store->Verify("unknown", "pw"));  // the newest hash is unusable: the default cost is used
  // The damaged rows must not affect a user whose hash is intact.
  EXPECT_TRUE(store->Verify("user1", "pw"));
}

TEST(CredentialStore, PathStartingWithFileIsAPlainPath) {
  TempDir dir;
  // The name under test is relative, so the test moves into the temporary directory. The current
  // directory belongs to the whole process and is put back at the end.
  const fs::path old = fs::current_path();
  fs::current_path(dir / "");
  {
    // Read as an SQLite URI, this name would mean a database in memory and no such file would
    // appear; the check below requires a file with exactly this name.
    auto store = open_ok("file:users.db?mode=memory");
    ASSERT_NE(store, nullptr);
    ASSERT_EQ(store->Add("user1", "pw", Cost::Min), nullptr);
  }
  EXPECT_TRUE(fs::exists("file:users.db?mode=memory"));
  fs::current_path(old);
}

// Files that cannot serve as the user database: each must fail with the path and the reason.
TEST(CredentialStore, UnusableFilesFailToOpenWithAClearError) {
  TempDir dir;
  // The file is made by a function and not in advance, because its path depends on the temporary
  // directory of the running test.
  struct Case {
    std::string name;
    std::function<std::string(const TempDir&)> make;  // makes the file, gives its path
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"garbage",
       [](const TempDir& d) {
         std::string p = d / "garbage.db";
         std::ofstream(p) << "this is not a database, just some text that is long enough to matter\n"
                          << std::string(600, 'x');
         return p;
       },
       "file is not a database"},
      {"directory",
       [](const TempDir& d) {
         std::string p = d / "a-directory";
         fs::create_directory(p);
         return p;
       },
       "unable to open database file"},
      {"missing parent", [](const TempDir& d) { return d / "no/such/dir/users.db"; }, "unable to open database file"},
      {"another application's database",
       [](const TempDir& d) {
         std::string p = d / "other.db";
         // A valid SQLite file with a foreign table. Its application id was never set, so it reads
         // as 0, the number in the expected message.
         raw_sql(p, "CREATE TABLE notes (body TEXT);");
         return p;
       },
       "not a vesk user database (application id 0)"},
      {"a newer version",
       [](const TempDir& d) {
         std::string p = d / "newer.db";
         // Creates a proper user database and closes it at once, so that only the version differs
         // from a usable file.
         open_ok(p);
         raw_sql(p, "PRAGMA user_version = 7;");
         return p;
       },
       "unsupported user database version 7"},
      {"users table without its columns",
       [](const TempDir& d) {
         std::string p = d / "columns.db";
         open_ok(p);
         // The table keeps its name but loses its columns, so a check for the table alone would
         // let this file through.
         raw_sql(p, "DROP TABLE users; CREATE TABLE users (name TEXT);");
         return p;
       },
       "the users table lacks its email and password_hash columns"},
  };
  for (const Case& c : cases) {
    const std::string path = c.make(dir);
    EXPECT_EQ(open_error(path), "open credential database \"" + path + "\": " + c.reason) << c.name;
  }
  // An empty path has no name to quote, so its message has a different shape and stands outside
  // the table.
  EXPECT_EQ(open_error(""), "open credential database: the path is empty");
}

TEST(CredentialStore, DamagedPagesAreFoundAtOpen) {
  TempDir dir;
  const std::string path = dir / "damaged.db";
  {
    auto store = open_ok(path);
    ASSERT_NE(store, nullptr);
    // A hundred rows make the file grow past four pages of 4096 bytes, so the last page is well
    // away from the header and schema.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(store->Add("user" + std::to_string(i), "pw", Cost::Min), nullptr);
  }
  std::string bytes = ReadFile(path);
  ASSERT_GT(bytes.size(), 4u * 4096u);
  // Scribble over the last page, leaving the header and the schema page intact.
  for (std::size_t i = bytes.size() - 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5 ^ (i * 7));
  // Writes the bytes back at the same length, so the damage lies in the content and not in a
  // shortened file.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

  const std::string error = open_error(path);
  // rfind with position 0 matches only at the start, which makes this a prefix test.
  EXPECT_EQ(error.rfind("open credential database \"" + path + "\": ", 0), 0u) << error;
  // The wording depends on which check meets the damage first, so either of two messages will do.
  const bool says_why = error.find("malformed") != std::string::npos || error.find("damaged: ") != std::string::npos;
  EXPECT_TRUE(says_why) << error;
}

// A stored row whose hash has the given cost, as another program might have written it.
void insert_hash(const std::string& path, const std::string& email, const HashParams& params) {
  // The values are pasted into the SQL text, so an email passed here must not contain a single
  // quote.
  const std::string sql = "INSERT INTO users VALUES ('" + email + "', '" + MakeDecoyHash(params) + "');";
  raw_sql(path, sql.c_str());
}

const HashParams kMin = ParamsOf(Cost::Min);
const HashParams kDefault = ParamsOf(Cost::Interactive);
// Each of these three raises one parameter and leaves the others at their base, so a test can tell
// which row a decoy parameter came from.
const HashParams kMorePasses{kDefault.ops_limit + 2, kDefault.mem_limit_kib, 1};
const HashParams kMoreMemory{kDefault.ops_limit, kDefault.mem_limit_kib * 2, 1};
const HashParams kMoreLanes{kMin.ops_limit, kMin.mem_limit_kib, 4};

// The name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct DecoyCase {
  std::string name;
  std::vector<HashParams> rows;  // in the order they were added: the last is the newest
  HashParams expected;
};

class DecoyCostTest : public ::testing::TestWithParam<DecoyCase> {};

// The decoy for an unknown email costs what the strongest stored hash costs, or the default cost when
// that is higher, whichever row is the newest.
TEST_P(DecoyCostTest, EachParameterIsTheHighestStoredOrTheDefault) {
  TempDir dir;
  const std::string path = dir / "users.db";
  // Creates the schema and closes again; the rows then go in through separate connections before
  // the store under test is opened.
  ASSERT_NE(open_ok(path), nullptr);
  for (std::size_t i = 0; i < GetParam().rows.size(); ++i)
    insert_hash(path, "u" + std::to_string(i), GetParam().rows[i]);
  auto store = open_ok(path);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->DecoyParams(), GetParam().expected);
}

// In the last case no single row has the expected cost: the passes come from the first, the memory
// from the second and the 4 lanes from the third. A store that picked one strongest row would fail
// there.
INSTANTIATE_TEST_SUITE_P(
    Table, DecoyCostTest,
    ::testing::Values(DecoyCase{"no_users", {}, kDefault}, DecoyCase{"only_cheap_users", {kMin, kMin}, kDefault},
                      DecoyCase{"newest_is_cheap", {kDefault, kMin}, kDefault},
                      DecoyCase{"stronger_than_default_then_cheap", {kMorePasses, kMin}, kMorePasses},
                      DecoyCase{"strongest_in_the_middle", {kMin, kMoreMemory, kMin}, kMoreMemory},
                      DecoyCase{"each_parameter_on_its_own",
                                {kMorePasses, kMoreMemory, kMoreLanes},
                                HashParams{kMorePasses.ops_limit, kMoreMemory.mem_limit_kib, 4}}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(CredentialStore, DecoyCostFollowsChangesFromEitherSide) {
  TempDir dir;
  const std::string path = dir / "users.db";
  auto store = open_ok(path);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->DecoyParams(), kDefault);
  insert_hash(path, "strong", kMoreMemory);  // another process, as vesk-users would
  // The store was open before the row was added from outside, so a value computed once at opening
  // would be out of date here.
  EXPECT_EQ(store->DecoyParams(), kMoreMemory);
  ASSERT_EQ(store->Remove("strong"), nullptr);  // this store itself
  EXPECT_EQ(store->DecoyParams(), kDefault);
  ASSERT_EQ(store->Add("cheap", "pw", Cost::Min), nullptr);
  // A cheap hash does not pull the decoy below the default cost.
  EXPECT_EQ(store->DecoyParams(), kDefault);
}

// FileMode gives 0 for a file it cannot examine, so the existence check tells a missing file from
// one with wrong bits.
unsigned mode_of(const std::string& path) {
  EXPECT_TRUE(std::filesystem::exists(path)) << path;
  return testing::FileMode(path);
}

class DatabaseModeTest : public ::testing::TestWithParam<unsigned> {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running at all.
    if (!testing::FileModesExist()) GTEST_SKIP() << "files have no POSIX permission bits here";
  }
};

// The database holds password hashes: it and its side files are the owner's alone, whatever the umask
// would allow.
TEST_P(DatabaseModeTest, DatabaseAndSideFilesAreOwnerOnly) {
  TempDir dir;
  const std::string path = dir / "users.db";
  const unsigned old = testing::SetUmask(GetParam());
  auto store = open_ok(path);
  // The umask is process-wide, so it is restored right after the open and before any assertion can
  // leave the test. The side files below are made under the old umask.
  testing::SetUmask(old);
  ASSERT_NE(store, nullptr);
  // None of the tested umasks removes an owner bit: 0600 & ~077 is still 0600.
  const unsigned expected = 0600 & ~GetParam();
  EXPECT_EQ(mode_of(path), expected);

  // A kept rollback journal, then a write-ahead log with its shared-memory index, as SQLite makes them
  // for any connection to the file.
  raw_sql(path, "PRAGMA journal_mode=PERSIST; INSERT INTO users VALUES ('j', 'x');");
  EXPECT_EQ(mode_of(path + "-journal"), expected);
  sqlite3* db = nullptr;
  // This connection stays open during the checks, because SQLite normally deletes the -wal and
  // -shm files when the last connection closes.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, "PRAGMA journal_mode=WAL; INSERT INTO users VALUES ('w', 'x');", nullptr, nullptr, nullptr),
      SQLITE_OK);
  EXPECT_EQ(mode_of(path + "-wal"), expected);
  EXPECT_EQ(mode_of(path + "-shm"), expected);
  sqlite3_close(db);
}

// Names each test by its umask in octal, padded to three digits: 022 gives "umask022" and 0 gives
// "umask000".
INSTANTIATE_TEST_SUITE_P(Umasks, DatabaseModeTest, ::testing::Values(0, 022, 077), [](const auto& param_info) {
  char name[16];
  std::snprintf(name, sizeof name, "umask%03o", static_cast<unsigned>(param_info.param));
  return std::string(name);
});

}  // namespace
}  // namespace vesk::auth
