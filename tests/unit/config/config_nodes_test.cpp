/*
 * Checks which parts of a parsed tree are taken as the server's settings and as its logger. YAML
 * text is parsed into a tree, FindServerNodes picks two maps from it, and the table states the
 * address and level that those maps must hold, or that there is no such map. Two plain tests add
 * the step of applying the chosen map to ServerSettings and the case of a root that is no map.
 */
#include <gtest/gtest.h>

#include "config/load.h"
#include "config/nodes.h"
#include "http/server/settings_apply.h"

namespace vesk::config {
namespace {

using json::Object;
using json::Value;

// Uses EXPECT because ASSERT can't be used in a function that returns a value. After a parse error
// the caller therefore goes on with whatever the tree holds.
Value Yaml(std::string_view content) {
  Value tree;
  auto err = ParseContent(content, "yaml", tree);
  EXPECT_EQ(err, nullptr) << (err ? err->text() : "");
  return tree;
}

struct NodeCase {
  std::string name;
  std::string yaml;
  std::optional<std::string> address;  // the settings map's "address"; nullopt: no settings map
  std::optional<std::string> level;    // the logger map's "level"; nullopt: no logger map
};

class ServerNodeChoice : public ::testing::TestWithParam<NodeCase> {};

TEST_P(ServerNodeChoice, PicksTheSettingsAndLoggerMaps) {
  Value tree = Yaml(GetParam().yaml);
  // The nodes are plain pointers, so the tree has to stay alive and unchanged while they are used.
  ServerNodes nodes = FindServerNodes(tree);
  if (GetParam().address) {
    // Stops the test before the null pointer would be dereferenced below.
    ASSERT_NE(nodes.settings, nullptr);
    auto a = nodes.settings->find("address");
    ASSERT_NE(a, nodes.settings->end());
    EXPECT_EQ(a->second.to_text(), *GetParam().address);
  } else {
    EXPECT_EQ(nodes.settings, nullptr);
  }
  if (GetParam().level) {
    ASSERT_NE(nodes.logger, nullptr);
    EXPECT_EQ(nodes.logger->at("level").to_text(), *GetParam().level);
  } else {
    EXPECT_EQ(nodes.logger, nullptr);
  }
  // Compares addresses, not contents: the two single lookups must give the very same maps as the
  // combined one, or null where it gives null.
  EXPECT_EQ(ServerNode(tree), nodes.settings);
  EXPECT_EQ(ServerLoggerNode(tree), nodes.logger);
}

// The names "Server" and "HTTP-Server" match loosely, but an exact "server" wins even when it
// comes later. In logger_in_default both levels hold a logger, and the one inside "default" gives
// "info". An empty map counts as absent: "default: {}" falls back to the server map with :8000,
// and "server: {}" gives no settings at all.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerNodeChoice,
    ::testing::Values(
        NodeCase{"plain", "server:\n  address: :8000\n", ":8000", std::nullopt},
        NodeCase{"capitalised", "Server:\n  address: :8001\n", ":8001", std::nullopt},
        NodeCase{"httpserver", "HTTP-Server:\n  address: :8002\n", ":8002", std::nullopt},
        NodeCase{"server_before_httpserver", "httpserver:\n  address: :1\nserver:\n  address: :2\n", ":2",
                 std::nullopt},
        NodeCase{"exact_before_loose", "SERVER:\n  address: :1\nserver:\n  address: :2\n", ":2", std::nullopt},
        // The default child outranks the keys beside it.
        NodeCase{"default_child", "server:\n  address: :8000\n  default:\n    address: :9000\n", ":9000", std::nullopt},
        NodeCase{"empty_default_child", "server:\n  address: :8000\n  default: {}\n", ":8000", std::nullopt},
        NodeCase{"default_not_a_map", "server:\n  address: :8000\n  default: x\n", ":8000", std::nullopt},
        NodeCase{"default_is_exact", "server:\n  address: :8000\n  Default:\n    address: :9000\n", ":8000",
                 std::nullopt},
        NodeCase{"logger_beside_settings", "server:\n  address: :1\n  logger:\n    level: error\n", ":1", "error"},
        NodeCase{"logger_in_default",
                 "server:\n  logger:\n    level: all\n  default:\n    address: :2\n"
                 "    logger:\n      level: info\n",
                 ":2", "info"},
        // With a default child the settings come from it, and so does the logger.
        NodeCase{"logger_beside_default", "server:\n  logger:\n    level: all\n  default:\n    address: :2\n", ":2",
                 std::nullopt},
        NodeCase{"empty_logger", "server:\n  address: :1\n  logger: {}\n", ":1", std::nullopt},
        NodeCase{"logger_is_exact", "server:\n  address: :1\n  Logger:\n    level: error\n", ":1", std::nullopt},
        NodeCase{"no_server", "other:\n  address: :1\n", std::nullopt, std::nullopt},
        NodeCase{"empty_server", "server: {}\n", std::nullopt, std::nullopt},
        NodeCase{"null_server", "server:\n", std::nullopt, std::nullopt},
        NodeCase{"scalar_server", "server: 5\n", std::nullopt, std::nullopt},
        NodeCase{"similar_name", "servers:\n  address: :1\n", std::nullopt, std::nullopt}),
    [](const auto& param_info) { return param_info.param.name; });

// Applying the chosen node: the default child's address wins over the sibling key.
TEST(ServerNodeChoice, TheDefaultChildSetsTheAddress) {
  // A plain TEST that shares the suite's name but not its fixture. It is listed as
  // ServerNodeChoice, the table rows as Table/ServerNodeChoice.
  Value tree = Yaml("server:\n  address: :8000\n  default:\n    address: :9000\n");
  http::ServerSettings s;
  ASSERT_EQ(http::ApplySettingsFromMap(s, *ServerNode(tree)), nullptr);
  EXPECT_EQ(s.address, ":9000");
}

TEST(ServerNodeChoice, RootsThatAreNoMap) {
  // Covers a null root and a text root. The text "server" equals the wanted key, yet a scalar has
  // no children to look in.
  EXPECT_EQ(FindServerNodes(Value()).settings, nullptr);
  EXPECT_EQ(FindServerNodes(Value("server")).settings, nullptr);
}

}  // namespace
}  // namespace vesk::config
