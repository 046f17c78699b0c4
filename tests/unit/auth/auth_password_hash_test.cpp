#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "auth/password_hash.h"

namespace vesk::auth {
namespace {

TEST(PasswordHash, CostNames) {
  EXPECT_EQ(ParseCost("interactive"), Cost::Interactive);
  EXPECT_EQ(ParseCost("min"), Cost::Min);
  for (const char* bad : {"", "Min", "MIN", "minimum", "moderate", " min"}) {
    EXPECT_EQ(ParseCost(bad), std::nullopt) << bad;
  }
}

TEST(PasswordHash, CostParametersAreLibsodiumsOwn) {
  EXPECT_EQ(ParamsOf(Cost::Interactive),
            (HashParams{crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024, 1}));
  EXPECT_EQ(ParamsOf(Cost::Min), (HashParams{crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN / 1024, 1}));
}

TEST(PasswordHash, ParametersAreReadFromTheHashText) {
  struct Case {
    std::string hash;
    std::optional<HashParams> params;
  };
  const Case cases[] = {
      {"$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$ZGlnZXN0", HashParams{2, 65536, 1}},
      {"$argon2id$v=19$m=8,t=1,p=1$c2FsdA$ZGlnZXN0", HashParams{1, 8, 1}},
      {"$argon2id$v=19$m=8,t=1,p=4$x", HashParams{1, 8, 4}},
      {"", std::nullopt},
      {"not a hash", std::nullopt},
      {"$argon2i$v=19$m=65536,t=2,p=1$c2FsdA$ZGlnZXN0", std::nullopt},
      {"$argon2id$v=18$m=65536,t=2,p=1$c2FsdA$ZGlnZXN0", std::nullopt},
      {"$argon2id$v=19$t=2,m=65536,p=1$c2FsdA$ZGlnZXN0", std::nullopt},
      {"$argon2id$v=19$m=,t=2,p=1$", std::nullopt},
      {"$argon2id$v=19$m=65536,t=2,p=0$", std::nullopt},
      {"$argon2id$v=19$m=65536,t=2,p=1", std::nullopt},
      {"$argon2id$v=19$m=-1,t=2,p=1$", std::nullopt},
      {"$argon2id$v=19$m=99999999999999999999999,t=2,p=1$", std::nullopt},
      {"$argon2id$v=19$m=65536", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseParams(c.hash), c.params) << c.hash;
}

TEST(PasswordHash, HashThenCheck) {
  auto [hash, err] = HashPassword("pässwörd", Cost::Min);
  ASSERT_EQ(err, nullptr);
  EXPECT_EQ(ParseParams(hash), ParamsOf(Cost::Min));
  EXPECT_EQ(hash.find("pässwörd"), std::string::npos);
  EXPECT_TRUE(CheckPassword(hash, "pässwörd"));
  EXPECT_FALSE(CheckPassword(hash, "passwörd"));
  EXPECT_FALSE(CheckPassword(hash, ""));
  // Fresh salt each time: the same password never gives the same text.
  EXPECT_NE(HashPassword("pässwörd", Cost::Min).first, hash);
}

TEST(PasswordHash, InteractiveCostIsTheDefaultStrength) {
  auto [hash, err] = HashPassword("pw", Cost::Interactive);
  ASSERT_EQ(err, nullptr);
  EXPECT_EQ(crypto_pwhash_str_needs_rehash(hash.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                           crypto_pwhash_MEMLIMIT_INTERACTIVE),
            0);
  EXPECT_TRUE(CheckPassword(hash, "pw"));
}

TEST(PasswordHash, MalformedHashesNeverMatch) {
  const std::string good = HashPassword("pw", Cost::Min).first;
  const std::string cases[] = {
      "",
      "pw",
      good.substr(0, good.size() - 5),
      good + "AAAA",
      std::string(good).insert(10, 1, '\0'),
      std::string(500, '$'),
      "$argon2id$v=19$m=8,t=1,p=1$$",
  };
  for (const std::string& hash : cases) EXPECT_FALSE(CheckPassword(hash, "pw")) << hash;
}

TEST(PasswordHash, DecoyHasTheRequestedParametersAndMatchesNothing) {
  for (Cost cost : {Cost::Min, Cost::Interactive}) {
    const HashParams params = ParamsOf(cost);
    const std::string decoy = MakeDecoyHash(params);
    EXPECT_EQ(ParseParams(decoy), params) << decoy;
    // libsodium accepts it as a well-formed hash with exactly these limits, so checking it does the
    // full work a real hash of this cost needs.
    EXPECT_EQ(crypto_pwhash_str_needs_rehash(decoy.c_str(), params.ops_limit, params.mem_limit_kib * 1024), 0) << decoy;
    EXPECT_FALSE(CheckPassword(decoy, "pw"));
    EXPECT_FALSE(CheckPassword(decoy, ""));
    EXPECT_NE(MakeDecoyHash(params), decoy);
  }
}

}  // namespace
}  // namespace vesk::auth
