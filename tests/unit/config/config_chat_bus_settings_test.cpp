// The chat bus keys of the chat node: the Redis URL's accepted forms, the channel, and refusals that
// never quote a password.
#include <gtest/gtest.h>

#include "config/chat_bus_settings.h"
#include "support/settings_cases.h"

namespace vesk::config {
namespace {

using testing::RefusedSetting;
using testing::YamlTree;

struct UrlCase {
  std::string name;
  std::string url;
  std::string host;
  int port;
  std::optional<std::string> user;
  std::optional<std::string> password;
  std::optional<std::int64_t> db;
  std::string described;
};

class RedisUrlRead : public ::testing::TestWithParam<UrlCase> {};

TEST_P(RedisUrlRead, TakesEachPart) {
  const UrlCase& c = GetParam();
  RedisEndpoint e;
  errors::ErrorPtr err = ParseRedisUrl(c.url, e);
  ASSERT_EQ(err, nullptr) << err->text();
  EXPECT_EQ(e.host, c.host);
  EXPECT_EQ(e.port, c.port);
  EXPECT_EQ(e.user, c.user);
  EXPECT_EQ(e.password, c.password);
  EXPECT_EQ(e.db, c.db);
  EXPECT_EQ(e.Describe(), c.described);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RedisUrlRead,
    ::testing::Values(
        UrlCase{"host_port", "redis://127.0.0.1:6380", "127.0.0.1", 6380, {}, {}, {}, "127.0.0.1:6380"},
        UrlCase{"default_port", "redis://cache.internal", "cache.internal", 6379, {}, {}, {}, "cache.internal:6379"},
        UrlCase{"password_only", "redis://:s3cret@h:1", "h", 1, {}, "s3cret", {}, "h:1"},
        UrlCase{"user_and_password", "redis://app:pa%40ss@h:2/3", "h", 2, "app", "pa@ss", 3, "h:2/3"},
        UrlCase{"ipv6", "redis://[::1]:7000/0", "::1", 7000, {}, {}, 0, "[::1]:7000/0"},
        UrlCase{"scheme_case", "REDIS://h:9/", "h", 9, {}, {}, {}, "h:9"}),
    [](const auto& param_info) { return param_info.param.name; });

class ChatBusSettingsRefused : public ::testing::TestWithParam<RefusedSetting> {};

TEST_P(ChatBusSettingsRefused, NamesKeyAndReasonButNoPassword) {
  ChatBusSettings s;
  errors::ErrorPtr err = ReadChatBusSettings(YamlTree(GetParam().yaml), s);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), GetParam().message);
  EXPECT_EQ(err->text().find("hunter2"), std::string::npos);
}

const std::string kRedisKey = "invalid value of key \"redis\" for chat setting \"redis\": ";

INSTANTIATE_TEST_SUITE_P(
    Table, ChatBusSettingsRefused,
    ::testing::Values(
        RefusedSetting{"other_scheme", "chat: {redis: \"http://:hunter2@h:1\"}\n",
                       kRedisKey + "a Redis URL must look like redis://[user:password@]host:port[/db]"},
        RefusedSetting{"tls", "chat: {redis: \"rediss://:hunter2@h:1\"}\n",
                       kRedisKey + "TLS to Redis (rediss://) is not supported: this build's Redis client has no TLS"},
        RefusedSetting{"bad_port", "chat: {redis: \"redis://:hunter2@h:70000\"}\n",
                       kRedisKey + "the port must be a number from 1 to 65535"},
        RefusedSetting{"empty_port", "chat: {redis: \"redis://h:\"}\n", kRedisKey + "the port after \":\" is empty"},
        RefusedSetting{"no_host", "chat: {redis: \"redis://:hunter2@:1\"}\n", kRedisKey + "the host is missing"},
        RefusedSetting{"password_without_colon", "chat: {redis: \"redis://hunter2@h:1\"}\n",
                       kRedisKey + "the part before \"@\" must be user:password or :password"},
        RefusedSetting{"bad_db", "chat: {redis: \"redis://:hunter2@h:1/x\"}\n",
                       kRedisKey + "the database after \"/\" must be a number"},
        RefusedSetting{"query", "chat: {redis: \"redis://h:1?password=hunter2\"}\n",
                       kRedisKey + "a Redis URL takes no query or fragment"},
        RefusedSetting{"list", "chat: {redis: [a]}\n", kRedisKey + "a list cannot be converted to a text"},
        RefusedSetting{"channel_control", "chat: {channel: \"a\\tb\"}\n",
                       "invalid value of key \"channel\" for chat setting \"channel\": the channel must not contain "
                       "control characters"},
        RefusedSetting{"node_not_map", "chat: [1]\n",
                       "invalid value of key \"chat\" for the chat settings: a list cannot be converted to a map"}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(ChatBusSettings, DefaultsKeepTheChatInProcessAndOtherChatKeysAreLeftAlone) {
  ChatBusSettings s;
  ASSERT_EQ(ReadChatBusSettings(YamlTree("chat:\n  pingInterval: 30s\n  maxConnections: 5\n"), s), nullptr);
  EXPECT_FALSE(s.redis);
  EXPECT_EQ(s.channel, "vesk:chat");
}

TEST(ChatBusSettings, LooseKeysTakeUrlAndChannel) {
  ChatBusSettings s;
  ASSERT_EQ(ReadChatBusSettings(YamlTree("Chat:\n  REDIS: redis://127.0.0.1:6390/2\n  Channel: room-1\n"), s), nullptr);
  ASSERT_TRUE(s.redis);
  EXPECT_EQ(s.redis->Describe(), "127.0.0.1:6390/2");
  EXPECT_EQ(s.channel, "room-1");
}

}  // namespace
}  // namespace vesk::config
