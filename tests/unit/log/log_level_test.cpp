/*
 * Checks the functions that turn a level name into a set of levels, give each level its tag and
 * colour, and decide whether an entry passes a set and carries a stack listing. The names run as a
 * parameterised table, the rest as plain loops over levels. No state is shared, so the tests can
 * run in any order.
 */
#include <gtest/gtest.h>

#include "log/level.h"

namespace vesk::log {
namespace {

struct NameCase {
  const char* name;
  int set;
};

class LevelNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(LevelNameTest, MapsNameToLevelSet) {
  EXPECT_EQ(LevelSetFromName(GetParam().name), GetParam().set) << GetParam().name;
}

// A set is a sum of one bit for each level: 1008 is 16+32+64+128+256+512. Each stricter name drops
// the lowest bit left, so INFO is 1008-16 = 992 and CRIT is 512 alone. Case does not matter, but
// spaces do, and -1 marks an unknown name.
INSTANTIATE_TEST_SUITE_P(Table, LevelNameTest,
                         ::testing::Values(NameCase{"ALL", 1008}, NameCase{"all", 1008}, NameCase{"DEV", 1008},
                                           NameCase{"develop", 1008}, NameCase{"DEBU", 1008}, NameCase{"Debug", 1008},
                                           NameCase{"INFO", 992}, NameCase{"info", 992}, NameCase{"NOTI", 960},
                                           NameCase{"notice", 960}, NameCase{"WARN", 896}, NameCase{"warning", 896},
                                           NameCase{"PROD", 896}, NameCase{"product", 896}, NameCase{"ERRO", 768},
                                           NameCase{"error", 768}, NameCase{"CRIT", 512}, NameCase{"critical", 512},
                                           // Unknown names, including near misses and padded names.
                                           NameCase{"", -1}, NameCase{"verbose", -1}, NameCase{" info", -1},
                                           NameCase{"info ", -1}, NameCase{"FATA", -1}, NameCase{"PANI", -1},
                                           NameCase{"errors", -1}));

struct LevelCase {
  Level level;
  const char* tag;
  // The number in the terminal colour sequence, such as 32 for green; 0 goes with Print, which has
  // no tag either.
  int colour;
};

TEST(LevelTable, TagsAndColours) {
  const LevelCase cases[] = {
      {Level::Debug, "DEBU", 33},   {Level::Info, "INFO", 32},  {Level::Notice, "NOTI", 36},
      {Level::Warning, "WARN", 35}, {Level::Error, "ERRO", 31}, {Level::Critical, "CRIT", 91},
      {Level::Panic, "PANI", 91},   {Level::Fatal, "FATA", 91}, {Level::Print, "", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LevelTag(c.level), c.tag);
    EXPECT_EQ(LevelColour(c.level), c.colour) << c.tag;
  }
}

TEST(LevelTable, OnlyLevelsInTheSetPassExceptPrintRaiseAndFatal) {
  for (Level l : {Level::Debug, Level::Info, Level::Notice, Level::Warning, Level::Error, Level::Critical}) {
    EXPECT_TRUE(LevelPasses(l, kLevelsAll));
    // An empty set blocks each of these six levels, so none of them has a hidden exemption.
    EXPECT_FALSE(LevelPasses(l, 0));
  }
  EXPECT_FALSE(LevelPasses(Level::Info, kLevelsError));
  EXPECT_FALSE(LevelPasses(Level::Warning, kLevelsError));
  EXPECT_TRUE(LevelPasses(Level::Error, kLevelsError));
  EXPECT_FALSE(LevelPasses(Level::Debug, kLevelsInfo));
  // These three ignore the set, so even an empty one lets them through.
  for (Level l : {Level::Print, Level::Panic, Level::Fatal}) EXPECT_TRUE(LevelPasses(l, 0));
}

// Print passes every set but still gets no listing, so the two rules must be kept apart.
TEST(LevelTable, ListingLevelsAreErrorAndAbove) {
  EXPECT_FALSE(LevelHasListing(Level::Print));
  EXPECT_FALSE(LevelHasListing(Level::Warning));
  EXPECT_TRUE(LevelHasListing(Level::Error));
  EXPECT_TRUE(LevelHasListing(Level::Critical));
  EXPECT_TRUE(LevelHasListing(Level::Panic));
  EXPECT_TRUE(LevelHasListing(Level::Fatal));
}

}  // namespace
}  // namespace vesk::log
