/*
 * Checks how a Store finds, parses, caches and serves a configuration file. Each test has a
 * directory of its own, writes a file there, builds a Store with watching off and reads through
 * Tree, Get or MustGet. A loaded tree stays until Drop, so the tests can look at Cached right
 * after a write. A load that fails or finds no file leaves nothing cached, and the next read looks
 * at the disk again.
 */
#include <gtest/gtest.h>

#include "config/store.h"
#include "support/temp_dir.h"

namespace vesk::config {
namespace {

using json::Value;
using testing::TempDir;

StoreOptions OptionsFor(const TempDir& dir) {
  StoreOptions o;
  o.working_dir = dir.str();
  o.watch = false;  // these tests change files on purpose and look at the cache themselves
  return o;
}

TEST(Store, WithoutAFileEverythingIsAbsent) {
  TempDir dir;
  Store store(OptionsFor(dir));
  EXPECT_FALSE(store.Available());
  auto [tree, err] = store.Tree();
  // A missing file is no error: the caller gets a null error and a non-null empty object, so it
  // can search the tree without a special case.
  EXPECT_EQ(err, nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(*tree, json::Object{});
  EXPECT_FALSE(store.Cached());
  auto [v, err2] = store.Get("server.address");
  EXPECT_EQ(v, std::nullopt);
  EXPECT_EQ(err2, nullptr);

  // A file made later is found: the absence was not cached.
  dir.Write("config.yaml", "a: 1");
  EXPECT_TRUE(store.Available());
  EXPECT_EQ(store.MustGet("a"), Value::number("1"));
}

TEST(Store, GetFollowsDottedPaths) {
  TempDir dir;
  dir.Write("config.json", R"({"server": {"address": ":8000", "list": ["a", {"b": true}]}, "x.y": 1})");
  Store store(OptionsFor(dir));
  EXPECT_TRUE(store.Available());
  struct Case {
    std::string path;
    std::optional<Value> want;
  };
  // The walk takes one segment at a time through objects and arrays: "server.list.1.b" goes to the
  // key server, the key list, index 1, then the key b. A path that leads nowhere gives nullopt
  // with a null error, also when it tries to go on below a string.
  for (const Case& c : std::vector<Case>{
           {"server.address", Value(":8000")},
           {"server.list.0", Value("a")},
           {"server.list.1.b", Value(true)},
           {"server", Value(json::Object{{"address", ":8000"}, {"list", json::Array{"a", json::Object{{"b", true}}}}})},
           {"server.list.2", std::nullopt},
           {"server.list.x", std::nullopt},
           {"server.list.-1", std::nullopt},
           {"server.address.more", std::nullopt},
           {"Server.address", std::nullopt},  // exact keys
           {"x.y", std::nullopt},             // the path splits at every dot
           {"", std::nullopt},
           {"missing", std::nullopt},
       }) {
    auto [v, err] = store.Get(c.path);
    EXPECT_EQ(err, nullptr) << c.path;
    EXPECT_EQ(v, c.want) << c.path;
  }
}

TEST(Store, ASuccessfulLoadIsCachedUntilDropped) {
  TempDir dir;
  std::string path = dir.Write("config.yaml", "a: 1").string();
  Store store(OptionsFor(dir));
  auto [first, err] = store.Tree();
  ASSERT_EQ(err, nullptr);
  EXPECT_TRUE(store.Cached());
  dir.Write("config.yaml", "a: 2");
  auto [second, err2] = store.Tree();
  EXPECT_EQ(second, first);  // the same tree, not read again
  EXPECT_EQ(store.MustGet("a"), Value::number("1"));
  store.Drop();
  EXPECT_FALSE(store.Cached());
  EXPECT_EQ(store.MustGet("a"), Value::number("2"));
  // A tree handed out earlier stays valid after the drop.
  EXPECT_EQ(*first->find("a"), Value::number("1"));
}

TEST(Store, AFailedLoadIsNotCached) {
  TempDir dir;
  std::string path = dir.Write("config.yaml", "a: [1").string();
  Store store(OptionsFor(dir));
  EXPECT_TRUE(store.Available());
  // The second round checks that a failure is reported again and still leaves nothing cached. The
  // corrected file written after the loop is then read without a Drop.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto [tree, err] = store.Tree();
    EXPECT_EQ(tree, nullptr);
    ASSERT_NE(err, nullptr);
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test;
    // what follows "yaml: " is left open.
    EXPECT_EQ(err->text().rfind("load config file \"" + path + "\" failed: yaml: ", 0), 0u) << err->text();
    EXPECT_FALSE(store.Cached());
  }
  dir.Write("config.yaml", "a: [1]");
  EXPECT_EQ(store.MustGet("a.0"), Value::number("1"));
}

TEST(Store, MustGetThrowsTheLoadError) {
  TempDir dir;
  std::string path = dir.Write("config.toml", "a = ").string();
  Store store(OptionsFor(dir));
  try {
    // MustGet has no error in its result, so a failed load leaves it as a thrown Fault. FAIL is
    // reached only if the call returns.
    store.MustGet("a");
    FAIL() << "no fault thrown";
  } catch (const errors::Fault& f) {
    ASSERT_NE(f.error(), nullptr);
    EXPECT_EQ(std::string(f.what()).rfind("load config file \"" + path + "\" failed: toml: line 1", 0), 0u) << f.what();
  }
  auto [v, err] = store.Get("a");
  EXPECT_NE(err, nullptr);
}

TEST(Store, TheFileNameSettingChoosesTheBaseName) {
  TempDir dir;
  dir.Write("config.yaml", "which: config");
  dir.Write("app.toml", "which = \"app\"");
  // Both files exist, so a store that ignored file_name would read "config" here instead of "app".
  StoreOptions o = OptionsFor(dir);
  o.file_name = "app";
  Store store(o);
  EXPECT_EQ(store.MustGet("which"), Value("app"));
  EXPECT_EQ(store.FileName(), "app");
}

TEST(Store, AnEmptyFileIsAnEmptyTree) {
  TempDir dir;
  dir.Write("config.yaml", "");
  Store store(OptionsFor(dir));
  EXPECT_TRUE(store.Available());
  auto [tree, err] = store.Tree();
  EXPECT_EQ(err, nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(*tree, json::Object{});
  // An empty file counts as a successful load and is cached, unlike a missing one, which gives the
  // same empty tree but stays uncached.
  EXPECT_TRUE(store.Cached());
}

}  // namespace
}  // namespace vesk::config
