/*
 * Checks how a logger's settings start out and how a JSON map changes them. Most tests build a
 * fresh Logger, pass an Object to ApplySettingsFromMap and read the result back through
 * settings(). The returned ErrorPtr is empty on success and holds the refusal otherwise, so
 * ASSERT_FALSE on the call means the map was accepted. Keys match exactly or loosely, ignoring
 * case, dashes and underscores, and values are converted from several JSON forms. The path tests
 * also touch the disk, inside a temporary directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "log/logger.h"
#include "support/system.h"
#include "support/temp_dir.h"

namespace vesk::log {
namespace {

using json::Array;
using json::Object;
using json::Value;

// Takes the number as text, so a case controls its exact spelling, such as 56.9, and stays
// distinct from a JSON string with the same characters.
Value num(const char* text) { return Value::number(text); }

TEST(LoggerSettingsDefaults, MatchTheTable) {
  // Cleared first so that a value from the developer's shell cannot influence the defaults being
  // compared.
  testing::UnsetEnv("VESK_LOG_DEBUG");
  Settings s = DefaultSettings();
  EXPECT_EQ(s.path, "");
  EXPECT_EQ(s.file, "{Y-m-d}.log");
  // Levels are combined as bits: 1008 is 16 + 32 + 64 + 128 + 256 + 512.
  EXPECT_EQ(s.level, 1008);
  EXPECT_TRUE(s.stdout_print);
  EXPECT_TRUE(s.header);
  EXPECT_TRUE(s.level_print);
  EXPECT_EQ(s.time_format, "");
  EXPECT_EQ(s.flags, 40);
  EXPECT_EQ(s.prefix, "");
  EXPECT_EQ(s.st_status, 1);
  EXPECT_EQ(s.st_skip, 0);
  EXPECT_EQ(s.st_filter, "");
  EXPECT_TRUE(s.ctx_keys.empty());
  EXPECT_TRUE(s.level_prefixes.empty());
  EXPECT_EQ(s.rotate_size, 0);
  EXPECT_EQ(s.rotate_expire_ns, 0);
  EXPECT_EQ(s.rotate_backup_limit, 0);
  EXPECT_EQ(s.rotate_backup_expire_ns, 0);
  EXPECT_EQ(s.rotate_backup_compress, 0);
  // One hour; like the other duration settings, it is held in nanoseconds.
  EXPECT_EQ(s.rotate_check_interval_ns, 3600 * kSecondNs);
  EXPECT_FALSE(s.stdout_color_disabled);
  EXPECT_FALSE(s.writer_color_enable);
}

// One refused map with the complete error text it must produce; the name only labels a failure.
struct RefusalCase {
  const char* name;
  Object node;
  const char* message;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, RefusesWithItsMessage) {
  Logger l;
  errors::ErrorPtr err = l.ApplySettingsFromMap(GetParam().node);
  ASSERT_TRUE(err) << GetParam().name;
  EXPECT_EQ(err->text(), GetParam().message);
}

// The texts are matched in full, so rewording a message in the logger means changing its row here.
// Refused values are quoted back as JSON, which is why the word many appears in quotes and the
// list as [1]. The backslash row holds a single backslash: trimming it leaves nothing, so it ends
// in the same message as the row before it.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusalTest,
    ::testing::Values(RefusalCase{"empty", {}, "configuration cannot be empty"},
                      RefusalCase{"level", {{"level", "verbose"}}, "invalid level string: verbose"},
                      RefusalCase{"loose level", {{"LEVEL", "loud"}}, "invalid level string: loud"},
                      RefusalCase{"empty level", {{"level", ""}}, "invalid level string: "},
                      RefusalCase{"rotate unit", {{"rotateSize", "10parsecs"}}, "invalid rotate size: 10parsecs"},
                      RefusalCase{"rotate number unit", {{"rotate_size", "1.5q"}}, "invalid rotate size: 1.5q"},
                      RefusalCase{"empty path", {{"path", ""}}, "logging path is empty"},
                      RefusalCase{"backslash path", {{"path", "\\"}}, "logging path is empty"},
                      RefusalCase{"flags list",
                                  {{"flags", Array{num("1")}}},
                                  "invalid value [1] for logger setting \"flags\": expected a whole number"},
                      RefusalCase{"flags word",
                                  {{"flags", "many"}},
                                  "invalid value \"many\" for logger setting \"flags\": expected a whole number"},
                      RefusalCase{"prefix map",
                                  {{"prefix", Object{{"a", "b"}}}},
                                  "invalid value {\"a\":\"b\"} for logger setting \"prefix\": expected a text"},
                      RefusalCase{"prefixes key",
                                  {{"levelPrefixes", Object{{"info", "I"}}}},
                                  "invalid value {\"info\":\"I\"} for logger setting \"levelPrefixes\": expected a map "
                                  "from level bit value to text"},
                      RefusalCase{
                          "ctx keys map",
                          {{"ctxKeys", Object{{"a", "b"}}}},
                          "invalid value {\"a\":\"b\"} for logger setting \"ctxKeys\": expected a list of texts"}));

TEST(LoggerSettingsMap, UncreatablePathNamesPathAndWorkingDirectory) {
  testing::TempDir dir;
  // An ordinary file stands where a parent directory is needed, so creating a directory below it
  // fails whatever rights the user running the test has.
  std::string blocker = dir / "file";
  { std::ofstream(blocker) << "x"; }
  Logger l;
  errors::ErrorPtr err = l.SetPath(blocker + "/sub");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(),
            "Mkdir \"" + blocker + "/sub\" failed in PWD \"" + std::filesystem::current_path().string() + "\"");
  // The same failure must also come back through the map, so a path that cannot be created refuses
  // the whole call.
  err = l.ApplySettingsFromMap(Object{{"path", blocker + "/sub"}});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text().substr(0, 7), "Mkdir \"");
}

TEST(LoggerSettingsMap, PathIsCreatedAndTrailingBackslashRemoved) {
  testing::TempDir dir;
  Logger l;
  // The literal ends in one backslash, which must be gone from both the stored path and the
  // directory name. Neither a nor b exists yet, so both levels have to be created.
  ASSERT_FALSE(l.ApplySettingsFromMap(Object{{"Path", dir / "a/b\\"}}));
  EXPECT_EQ(l.settings().path, dir / "a/b");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b"));
}

TEST(LoggerSettingsMap, EverySettingByExactAndLooseKeys) {
  Logger l;
  // Nearly every value differs from its default, so a key that failed to match would show up
  // below. The spellings mix exact names with changes of case, dashes and underscores.
  Object node{
      {"file", "app-{Ymd}.log"},
      {"LEVEL", "prod"},
      {"std_out", "off"},
      {"Header", num("0")},
      {"level-print", false},
      {"time_format", "H:i"},
      {"FLAGS", "44"},
      {"prefix", num("7")},
      {"st-status", num("0")},
      {"stskip", "2"},
      {"stFilter", "vendor/"},
      {"ctxKeys", Array{"user", num("5")}},
      {"levelPrefixes", Object{{"32", "I"}, {"256", "E"}}},
      {"rotateSize", "10k"},
      {"rotateExpire", "1h30m"},
      {"rotate_backup_limit", num("3")},
      {"RotateBackupExpire", "1d"},
      {"rotateBackupCompress", num("9")},
      {"rotateCheckInterval", "5s"},
      {"stdoutColorDisabled", "yes"},
      {"writer_color_enable", num("1")},
      {"unknownKey", "ignored"},
  };
  // The map includes a key that no setting has; acceptance here shows that unknown keys are
  // skipped, not refused.
  ASSERT_FALSE(l.ApplySettingsFromMap(node));
  const Settings& s = l.settings();
  EXPECT_EQ(s.file, "app-{Ymd}.log");
  // The name prod stands for the bits 128 + 256 + 512, which is 896.
  EXPECT_EQ(s.level, 896);
  EXPECT_FALSE(s.stdout_print);
  EXPECT_FALSE(s.header);
  EXPECT_FALSE(s.level_print);
  EXPECT_EQ(s.time_format, "H:i");
  EXPECT_EQ(s.flags, 44);
  EXPECT_EQ(s.prefix, "7");
  EXPECT_EQ(s.st_status, 0);
  EXPECT_EQ(s.st_skip, 2);
  EXPECT_EQ(s.st_filter, "vendor/");
  // The number 5 becomes the text "5", just as the prefix 7 does above.
  EXPECT_EQ(s.ctx_keys, (std::vector<std::string>{"user", "5"}));
  // JSON keys are texts, so "32" and "256" have to be parsed into the integer level bits.
  EXPECT_EQ(s.level_prefixes, (std::map<int, std::string>{{32, "I"}, {256, "E"}}));
  // The k suffix counts in 1024s: 10 * 1024 = 10240 bytes.
  EXPECT_EQ(s.rotate_size, 10240);
  // The parts of a duration add up: 1h30m is 3600 + 1800 = 5400 seconds.
  EXPECT_EQ(s.rotate_expire_ns, 5400 * kSecondNs);
  EXPECT_EQ(s.rotate_backup_limit, 3);
  // A day is accepted as a unit and counts as 86400 seconds.
  EXPECT_EQ(s.rotate_backup_expire_ns, 86400 * kSecondNs);
  EXPECT_EQ(s.rotate_backup_compress, 9);
  EXPECT_EQ(s.rotate_check_interval_ns, 5 * kSecondNs);
  EXPECT_TRUE(s.stdout_color_disabled);
  EXPECT_TRUE(s.writer_color_enable);
}

TEST(LoggerSettingsMap, HeaderPrintAndStdoutPrintAliases) {
  struct Case {
    Object node;
    bool header;
    bool stdout_print;
  };
  // Both settings default to true, so turning one off while the other stays on shows that each
  // alias reaches its own setting and leaves the other alone.
  const Case cases[] = {
      {{{"HeaderPrint", false}}, false, true},
      {{{"header_print", "false"}}, false, true},
      {{{"StdoutPrint", false}}, true, false},
      {{{"stdout-print", num("0")}}, true, false},
      {{{"headerPrint", "on"}, {"stdoutPrint", "no"}}, true, false},
  };
  for (const auto& c : cases) {
    Logger l;
    ASSERT_FALSE(l.ApplySettingsFromMap(c.node));
    EXPECT_EQ(l.settings().header, c.header);
    EXPECT_EQ(l.settings().stdout_print, c.stdout_print);
  }
}

TEST(LoggerSettingsMap, ValueForms) {
  struct Case {
    Value value;
    bool boolean;
  };
  // Texts read as false when they are 0, no, off or false in any case; other words, even x, read
  // as true. Numbers are true unless zero, and a JSON null is false.
  const Case bools[] = {{"", false},    {"0", false},  {"no", false},   {"OFF", false},    {"False", false},
                        {"1", true},    {"yes", true}, {"x", true},     {num("0"), false}, {num("2"), true},
                        {false, false}, {true, true},  {Value(), false}};
  for (const auto& c : bools) {
    Logger l;
    ASSERT_FALSE(l.ApplySettingsFromMap(Object{{"writerColorEnable", c.value}}));
    EXPECT_EQ(l.settings().writer_color_enable, c.boolean) << c.value.to_text();
  }
  // A bare number is nanoseconds; invalid durations give 0.
  Logger d;
  ASSERT_FALSE(d.ApplySettingsFromMap(Object{{"rotateExpire", num("30")}, {"rotateBackupExpire", "soon"}}));
  EXPECT_EQ(d.settings().rotate_expire_ns, 30);
  // A duration that cannot be parsed is not refused, unlike a bad rotateSize or level, so the call
  // above still succeeds.
  EXPECT_EQ(d.settings().rotate_backup_expire_ns, 0);
  // Whole numbers from text with a fraction cut off.
  Logger w;
  ASSERT_FALSE(w.ApplySettingsFromMap(Object{{"flags", num("56.9")}, {"stSkip", " 3 "}}));
  // Cut, not rounded: rounding 56.9 would give 57.
  EXPECT_EQ(w.settings().flags, 56);
  // Spaces around the digits do not stop the text from being read as a number.
  EXPECT_EQ(w.settings().st_skip, 3);
  // A single text is a one-element list.
  Logger k;
  ASSERT_FALSE(k.ApplySettingsFromMap(Object{{"ctxKeys", "user"}}));
  EXPECT_EQ(k.settings().ctx_keys, (std::vector<std::string>{"user"}));
}

// Both keys fit the prefix setting under loose matching, so the exact spelling must take priority
// for the outcome to be predictable.
TEST(LoggerSettingsMap, ExactKeyWinsOverLooseOne) {
  Logger l;
  ASSERT_FALSE(l.ApplySettingsFromMap(Object{{"prefix", "exact"}, {"PREFIX", "loose"}}));
  EXPECT_EQ(l.settings().prefix, "exact");
}

TEST(LoggerSettingsMap, RefusalStopsBeforeLaterSettings) {
  Logger l;
  ASSERT_TRUE(l.ApplySettingsFromMap(Object{{"level", "nope"}, {"rotateSize", "1k"}}));
  // An applied 1k would read 1024 here; 0 shows that the bad level ended the call before the size
  // was reached.
  EXPECT_EQ(l.settings().rotate_size, 0);
}

}  // namespace
}  // namespace vesk::log
