// The chat node of the configuration file: each setting's accepted shapes, and the refusal of the rest.
#include <gtest/gtest.h>

#include "config/chat_settings.h"
#include "config/load.h"

namespace vesk::config {
namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

json::Value Yaml(std::string_view content) {
  json::Value tree;
  auto err = ParseContent(content, "yaml", tree);
  EXPECT_EQ(err, nullptr) << (err ? err->text() : "");
  return tree;
}

struct ChatCase {
  std::string name;
  std::string yaml;
  ChatSettings want;
};

bool operator==(const ChatSettings& a, const ChatSettings& b) {
  return a.ping_interval == b.ping_interval && a.pong_timeout == b.pong_timeout && a.write_timeout == b.write_timeout &&
         a.max_message_size == b.max_message_size && a.max_connections == b.max_connections &&
         a.page_path == b.page_path;
}

class ChatSettingsRead : public ::testing::TestWithParam<ChatCase> {};

TEST_P(ChatSettingsRead, TakesTheValue) {
  ChatSettings s;
  errors::ErrorPtr err = ReadChatSettings(Yaml(GetParam().yaml), s);
  ASSERT_EQ(err, nullptr) << err->text();
  EXPECT_TRUE(s == GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChatSettingsRead,
    ::testing::Values(
        ChatCase{"all",
                 "chat:\n  pingInterval: 30s\n  pongTimeout: 5s\n  writeTimeout: 2s\n  maxMessageSize: 64k\n"
                 "  maxConnections: 500\n  pagePath: /chat\n",
                 {nanoseconds(30s), nanoseconds(5s), nanoseconds(2s), 65536, 500, "/chat"}},
        ChatCase{"loose_keys",
                 "Chat:\n  ping_interval: 1m\n  MAX-CONNECTIONS: \"7\"\n  page-path: /c\n",
                 {.ping_interval = nanoseconds(1min), .max_connections = 7, .page_path = "/c"}},
        ChatCase{"milliseconds",
                 "chat:\n  pingInterval: 500ms\n  pongTimeout: 1ms\n",
                 {.ping_interval = nanoseconds(500ms), .pong_timeout = nanoseconds(1ms)}},
        ChatCase{"size_without_unit", "chat:\n  maxMessageSize: 125\n", {.max_message_size = 125}},
        ChatCase{"largest_size", "chat:\n  maxMessageSize: 1gib\n", {.max_message_size = 1 << 30}},
        ChatCase{"root_page", "chat:\n  pagePath: /\n", {.page_path = "/"}},
        ChatCase{"empty_and_null_keep_defaults", "chat:\n  pingInterval: \"\"\n  maxConnections:\n", {}},
        ChatCase{"no_chat_node", "server: {}\n", {}}, ChatCase{"empty_chat_node", "chat:\n", {}},
        // Other readers take their keys from the same node.
        ChatCase{"unknown_keys_ignored", "chat:\n  redis: redis://127.0.0.1:6379\n  channel: [a]\n", {}}),
    [](const auto& param_info) { return param_info.param.name; });

struct RefusedCase {
  std::string name;
  std::string yaml;
  std::string message;
};

class ChatSettingsRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ChatSettingsRefused, IsAnErrorNamingKeyAndReason) {
  ChatSettings s;
  errors::ErrorPtr err = ReadChatSettings(Yaml(GetParam().yaml), s);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ChatSettingsRefused,
    ::testing::Values(
        RefusedCase{"node_text", "chat: on\n",
                    "invalid value of key \"chat\" for the chat settings: a text cannot be converted to a map"},
        RefusedCase{"duration_word", "chat:\n  pingInterval: often\n",
                    "invalid value of key \"pingInterval\" for chat setting \"pingInterval\": \"often\" is not a "
                    "duration of at least 1ms"},
        // A bare number counts nanoseconds: 30 would ping 33 million times a second.
        RefusedCase{"duration_bare_number", "chat:\n  pongTimeout: 30\n",
                    "invalid value of key \"pongTimeout\" for chat setting \"pongTimeout\": 30ns is not a duration "
                    "of at least 1ms"},
        RefusedCase{"duration_zero", "chat:\n  writeTimeout: 0s\n",
                    "invalid value of key \"writeTimeout\" for chat setting \"writeTimeout\": \"0s\" is not a "
                    "duration of at least 1ms"},
        RefusedCase{"duration_list", "chat:\n  pingInterval: [1s]\n",
                    "invalid value of key \"pingInterval\" for chat setting \"pingInterval\": a list cannot be "
                    "converted to a duration"},
        RefusedCase{"duration_boolean", "chat:\n  pingInterval: true\n",
                    "invalid value of key \"pingInterval\" for chat setting \"pingInterval\": a boolean cannot be "
                    "converted to a duration"},
        RefusedCase{"size_unit", "chat:\n  maxMessageSize: 3 parsecs\n",
                    "invalid value of key \"maxMessageSize\" for chat setting \"maxMessageSize\": \"3 parsecs\" is "
                    "not a size"},
        RefusedCase{"size_zero", "chat:\n  maxMessageSize: 0\n",
                    "invalid value of key \"maxMessageSize\" for chat setting \"maxMessageSize\": 0 is outside 1 to "
                    "1073741824"},
        RefusedCase{"size_too_large", "chat:\n  maxMessageSize: 2g\n",
                    "invalid value of key \"maxMessageSize\" for chat setting \"maxMessageSize\": 2147483648 is "
                    "outside 1 to 1073741824"},
        RefusedCase{"connections_zero", "chat:\n  maxConnections: 0\n",
                    "invalid value of key \"maxConnections\" for chat setting \"maxConnections\": 0 is outside 1 to "
                    "10000000"},
        RefusedCase{"connections_word", "chat:\n  maxConnections: lots\n",
                    "invalid value of key \"maxConnections\" for chat setting \"maxConnections\": \"lots\" is not a "
                    "whole number within 64 bits"},
        RefusedCase{"page_relative", "chat:\n  pagePath: chat\n",
                    "invalid value of key \"pagePath\" for chat setting \"pagePath\": \"chat\" does not begin with "
                    "\"/\""},
        RefusedCase{"page_space", "chat:\n  pagePath: /my chat\n",
                    "invalid value of key \"pagePath\" for chat setting \"pagePath\": \"/my chat\" holds a space or "
                    "a control character"},
        RefusedCase{"page_map", "chat:\n  pagePath: {a: 1}\n",
                    "invalid value of key \"pagePath\" for chat setting \"pagePath\": a map cannot be converted to a "
                    "text"}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace vesk::config
