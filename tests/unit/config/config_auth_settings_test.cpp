// The auth node of the configuration file: each setting's accepted shapes, and the refusal of the rest.
#include <gtest/gtest.h>

#include "config/auth_settings.h"
#include "config/load.h"

namespace vesk::config {
namespace {

json::Value Yaml(std::string_view content) {
  json::Value tree;
  auto err = ParseContent(content, "yaml", tree);
  EXPECT_EQ(err, nullptr) << (err ? err->text() : "");
  return tree;
}

struct AuthCase {
  std::string name;
  std::string yaml;
  std::optional<std::string> database;
  std::optional<std::int64_t> max_pending;
};

class AuthSettingsRead : public ::testing::TestWithParam<AuthCase> {};

TEST_P(AuthSettingsRead, TakesTheValue) {
  AuthSettings s;
  errors::ErrorPtr err = ReadAuthSettings(Yaml(GetParam().yaml), s);
  ASSERT_EQ(err, nullptr) << err->text();
  EXPECT_EQ(s.database, GetParam().database);
  EXPECT_EQ(s.max_pending_logins, GetParam().max_pending);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AuthSettingsRead,
    ::testing::Values(
        AuthCase{"path", "auth:\n  database: /var/lib/vesk/users.db\n", "/var/lib/vesk/users.db", std::nullopt},
        AuthCase{"loose_keys", "Auth:\n  Database: users.db\n  max_pending_logins: 7\n", "users.db", 7},
        AuthCase{"empty_text_keeps_default", "auth:\n  database: \"\"\n  maxPendingLogins: \"\"\n", std::nullopt,
                 std::nullopt},
        AuthCase{"null_keeps_default", "auth:\n  database:\n  maxPendingLogins:\n", std::nullopt, std::nullopt},
        AuthCase{"count_as_text", "auth:\n  maxPendingLogins: \"12\"\n", std::nullopt, 12},
        AuthCase{"zero", "auth:\n  maxPendingLogins: 0\n", std::nullopt, 0},
        AuthCase{"upper_limit", "auth:\n  maxPendingLogins: 100000\n", std::nullopt, 100000},
        AuthCase{"number_as_path", "auth:\n  database: 42\n", "42", std::nullopt},
        AuthCase{"no_auth_node", "server: {}\n", std::nullopt, std::nullopt},
        AuthCase{"empty_auth_node", "auth:\n", std::nullopt, std::nullopt},
        AuthCase{"unknown_keys_ignored", "auth:\n  colour: [red]\n", std::nullopt, std::nullopt}),
    [](const auto& param_info) { return param_info.param.name; });

struct RefusedCase {
  std::string name;
  std::string yaml;
  std::string message;
};

class AuthSettingsRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(AuthSettingsRefused, IsAnErrorNamingKeyAndReason) {
  AuthSettings s;
  errors::ErrorPtr err = ReadAuthSettings(Yaml(GetParam().yaml), s);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AuthSettingsRefused,
    ::testing::Values(
        RefusedCase{"database_list", "auth: {database: [a, b]}\n",
                    "invalid value of key \"database\" for auth setting \"database\": a list cannot be converted to a "
                    "text"},
        RefusedCase{"database_map", "auth:\n  Database: {a: 1}\n",
                    "invalid value of key \"Database\" for auth setting \"database\": a map cannot be converted to a "
                    "text"},
        RefusedCase{"count_list", "auth:\n  maxPendingLogins: [1]\n",
                    "invalid value of key \"maxPendingLogins\" for auth setting \"maxPendingLogins\": a list cannot "
                    "be converted to a whole number"},
        RefusedCase{"count_word", "auth:\n  maxPendingLogins: many\n",
                    "invalid value of key \"maxPendingLogins\" for auth setting \"maxPendingLogins\": \"many\" is not "
                    "a whole number within 64 bits"},
        RefusedCase{"count_boolean", "auth:\n  maxPendingLogins: true\n",
                    "invalid value of key \"maxPendingLogins\" for auth setting \"maxPendingLogins\": a boolean "
                    "cannot be converted to a whole number"},
        RefusedCase{"count_negative", "auth:\n  maxPendingLogins: -1\n",
                    "invalid value of key \"maxPendingLogins\" for auth setting \"maxPendingLogins\": -1 is outside 0 "
                    "to 100000"},
        RefusedCase{"count_too_large", "auth:\n  maxPendingLogins: 100001\n",
                    "invalid value of key \"maxPendingLogins\" for auth setting \"maxPendingLogins\": 100001 is "
                    "outside 0 to 100000"},
        RefusedCase{"node_text", "auth: users.db\n",
                    "invalid value of key \"auth\" for the auth settings: a text cannot be converted to a map"},
        RefusedCase{"node_list", "Auth: [a]\n",
                    "invalid value of key \"Auth\" for the auth settings: a list cannot be converted to a map"}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace vesk::config
