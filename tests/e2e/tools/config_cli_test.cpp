// vesk-config check reports what the server would refuse or silently take against the operator's
// intent, with exit status 1; show lists every setting with its value and its source.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "config/known_keys.h"
#include "http/server/settings_apply.h"
#include "json/forms.h"
#include "log/settings.h"
#include "support/lines.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace vesk::testing {
namespace {

RunResult ConfigTool(const TempDir& dir, std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  ProcessOptions o = Hermetic(dir.path(), std::move(args));
  o.binary = VESK_CONFIG_BINARY;
  o.env = std::move(env);
  return RunToEnd(o);
}

struct CheckCase {
  std::string label;
  std::string yaml;
  std::vector<std::string> lines;  // the findings, after "<file>: "
};

TEST(ConfigCheck, ReportsEachMistakeOnItsOwnLineAndFails) {
  const CheckCase cases[] = {
      {"unknown key",
       "server:\n  adress: \":8000\"\n",
       {"server.adress: unknown key, ignored by the server (did you mean \"address\"?)"}},
      {"bare duration",
       "server:\n  readTimeout: 30\n",
       {"server.readTimeout: a bare number counts nanoseconds: 30 is 30 ns; give a unit (for example 30s)"}},
      {"duration text",
       "server:\n  idleTimeout: 5 seconds\n",
       {"server.idleTimeout: \"5 seconds\" is no duration: it counts as 0"}},
      {"size",
       "server:\n  clientMaxBodySize: 1 megabytes\n",
       {"server.clientMaxBodySize: \"1 megabytes\" is no size value (it counts as -1: bodies are not limited at all)"}},
      {"database folder",
       "auth:\n  database: nowhere/users.db\n",
       {"auth.database: the folder of \"nowhere/users.db\" does not exist"}},
      {"tls files",
       "server:\n  httpsCertPath: cert.pem\n  httpsKeyPath: key.pem\n",
       {"server.httpsCertPath: \"cert.pem\" cannot be read", "server.httpsKeyPath: \"key.pem\" cannot be read"}},
      {"logger key",
       "server:\n  logger:\n    levle: info\n",
       {"server.logger.levle: unknown key, ignored by the server (did you mean \"level\"?)"}},
      {"logger refusal", "server:\n  logger:\n    level: loud\n", {"server.logger: invalid level string: loud"}},
      {"top level", "sever:\n  address: \":1\"\n", {"sever: unknown top-level key, ignored by the server"}},
      {"siblings of default",
       "server:\n  default:\n    address: \":1\"\n  address: \":2\"\n",
       {"server.address: ignored: the settings come from server.default"}},
      {"chat keys are known",
       "chat:\n  pingInterval: 10\n  maxMessageSise: 1k\n",
       {"chat: invalid value of key \"pingInterval\" for chat setting \"pingInterval\": 10ns is not a duration of "
        "at least 1ms",
        "chat.maxMessageSise: unknown key, ignored by the server (did you mean \"maxMessageSize\"?)",
        "chat.pingInterval: a bare number counts nanoseconds: 10 is 10 ns; give a unit (for example 10s)"}},
      {"chat bus refusal, no password shown",
       "chat:\n  redis: \"redis://u:hunter2@127.0.0.1:notaport\"\n",
       {"chat: invalid value of key \"redis\" for chat setting \"redis\": the port must be a number from 1 to 65535"}},
  };
  for (const CheckCase& c : cases) {
    TempDir dir;
    const std::string file = dir.Write("config.yaml", c.yaml).string();
    RunResult r = ConfigTool(dir, {"check"});
    EXPECT_EQ(r.status, 1) << c.label << "\n" << r.out << r.err;
    std::string expected;
    for (const std::string& l : c.lines) expected += file + ": " + l + "\n";
    expected += file + ": " + std::to_string(c.lines.size()) + (c.lines.size() == 1 ? " problem\n" : " problems\n");
    EXPECT_EQ(r.out, expected) << c.label;
  }
}

TEST(ConfigCheck, AGoodFileAndNoFileAreFine) {
  TempDir dir;
  RunResult none = ConfigTool(dir, {"check"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "(no file): ok, every setting has its default\n");

  dir.Mkdir("data");
  const std::string file =
      dir.Write("config.yaml",
                "server:\n  Address: \":8000\"\n  read_timeout: 30s\n  idleTimeout: 0s\n  clientMaxBodySize: 1mb\n"
                "  logger:\n    level: info\nauth:\n  database: data/users.db\n")
          .string();
  RunResult good = ConfigTool(dir, {"check"});
  EXPECT_EQ(good.status, 0) << good.out;
  EXPECT_EQ(good.out, file + ": ok\n");
}

TEST(ConfigCheck, ANamedFileThatIsMissingOrUnparsableIsAMistake) {
  TempDir dir;
  RunResult named = ConfigTool(dir, {"check", "--vesk.config.file", "prod.yaml"});
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.out.rfind("(no file): configuration file \"prod.yaml\" not found (searched ", 0), 0u) << named.out;
  RunResult by_variable = ConfigTool(dir, {"check"}, {{"VESK_CONFIG_FILE", "prod.yaml"}});
  EXPECT_EQ(by_variable.status, 1) << by_variable.out;

  const std::string file = dir.Write("config.json", "{\"server\": ").string();
  RunResult broken = ConfigTool(dir, {"check"});
  EXPECT_EQ(broken.status, 1);
  EXPECT_EQ(broken.out.rfind(file + ": load config file \"" + file + "\" failed", 0), 0u) << broken.out;
}

TEST(ConfigShow, ListsEveryKnownSettingWithItsSource) {
  TempDir dir;
  const std::string file = dir.Write("config.yaml", "server:\n  read_timeout: 30s\n  maxHeaderBytes: 1k\n").string();
  RunResult r = ConfigTool(dir, {"show"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("server.readTimeout = \"30s\" (30000000000 ns)   # " + file + ": read_timeout\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("server.maxHeaderBytes = \"1k\" (1024 bytes)   # " + file + ": maxHeaderBytes\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("server.idleTimeout = 60s   # default\n"), std::string::npos);
  EXPECT_NE(r.out.find("auth.database = users.db   # default\n"), std::string::npos);
  EXPECT_NE(r.out.find("chat.pingInterval = "), std::string::npos);
}

// The checker's table knows every key the server's and the logger's readers take, and only those.
TEST(ConfigKnownKeys, MatchTheReadersOwnTables) {
  auto names_of = [](config::KeyNode node) {
    std::vector<std::string> out;
    for (const config::KnownKey& k : config::KnownKeys()) {
      if (k.node == node && !(node == config::KeyNode::Server && k.name == "logger")) out.emplace_back(k.name);
    }
    return out;
  };
  std::vector<std::string> server(http::ServerSettingNames().begin(), http::ServerSettingNames().end());
  std::vector<std::string> logger(log::SettingNames().begin(), log::SettingNames().end());
  EXPECT_EQ(names_of(config::KeyNode::Server), server);
  EXPECT_EQ(names_of(config::KeyNode::ServerLogger), logger);
  for (const config::KnownKey& k : config::KnownKeys()) {
    bool is_size = false;
    for (std::string_view size : http::ServerSizeSettingNames())
      is_size |= k.node == config::KeyNode::Server && k.name == size;
    if (k.node == config::KeyNode::Server) {
      EXPECT_EQ(is_size, k.kind == config::KeyKind::Size) << k.name;
    }
  }
  const std::vector<std::string> auth = {"database", "maxPendingLogins"};
  EXPECT_EQ(names_of(config::KeyNode::Auth), auth);
  const std::vector<std::string> chat = {"pingInterval",   "pongTimeout", "writeTimeout", "maxMessageSize",
                                         "maxConnections", "pagePath",    "redis",        "channel"};
  EXPECT_EQ(names_of(config::KeyNode::Chat), chat);
}

// The operators' reference lists every key the table knows (the chat's keys have sections of their own).
TEST(ConfigKnownKeys, TheSettingsReferenceListsEveryKey) {
  const std::string doc = ReadFile(std::filesystem::path(VESK_SOURCE_DIR) / "docs" / "OPERATING.md");
  for (const config::KnownKey& k : config::KnownKeys()) {
    if (k.node == config::KeyNode::Chat || k.name == "logger") continue;
    const std::string row = "| `" + std::string(config::KeyNodeName(k.node)) + "." + std::string(k.name) + "` | " +
                            std::string(config::KeyKindName(k.kind)) + " | ";
    EXPECT_NE(doc.find(row), std::string::npos) << row;
  }
}

}  // namespace
}  // namespace vesk::testing
