// Which configuration file the real binary reads: search directories and sub-folders, the name order,
// the options and environment variables that name the file or its directory, and the failures that
// end the start. Each file sets a different server `name`, which the route table's SERVER column shows.
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "support/configured_server.h"

namespace vesk::testing {
namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;

// A file's content that names the server `name`, in the format its extension says.
std::string NamingContent(const std::string& file, const std::string& name) {
  std::string ext = fs::path(file).extension().string();
  if (ext == ".toml") return "[server]\naddress = \"127.0.0.1:0\"\nname = \"" + name + "\"\n";
  if (ext == ".json") return R"({"server":{"address":"127.0.0.1:0","name":")" + name + "\"}}";
  if (ext == ".ini") return "[server]\naddress = 127.0.0.1:0\nname = " + name + "\n";
  if (ext == ".xml") return "<config><server><address>127.0.0.1:0</address><name>" + name + "</name></server></config>";
  if (ext == ".properties") return "server.address=127.0.0.1:0\nserver.name=" + name + "\n";
  return "server:\n  address: \"127.0.0.1:0\"\n  name: " + name + "\n";  // YAML, also for other names
}

// Starts the binary and gives the SERVER cell of the login row ("" without the wide table).
std::string ServerNameShown(ProcessOptions opts) {
  ServerProcess p(std::move(opts));
  auto table = WaitForRouteTable(p);
  if (!table) {
    ADD_FAILURE() << "no route table:\n" << p.Stdout();
    return "?";
  }
  if (!table->HasColumn("SERVER")) return "";
  return table->Cell(*table->Row("/test/login"), "SERVER");
}

struct SearchCase {
  std::string label;
  std::vector<std::string> files;  // relative to the working directory; the file's stem names the server
  std::string expected;            // the name shown; "" for the defaults
};

std::string NameFor(const std::string& file) {
  std::string n;
  for (char c : file) n += (c == '/' || c == '.') ? '-' : c;
  return n;
}

class SearchOrderTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchOrderTest, UsesTheFirstFileInSearchOrder) {
  TempDir dir;
  for (const std::string& f : GetParam().files) dir.Write(f, NamingContent(f, NameFor(f)));
  EXPECT_EQ(ServerNameShown(Hermetic(dir.path())), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, SearchOrderTest,
    ::testing::Values(
        SearchCase{"NoFileKeepsDefaults", {}, ""},
        SearchCase{"WorkingDirectoryBeforeSubFolders",
                   {"config.yaml", "config/config.yaml", "manifest/config/config.yaml"},
                   "config-yaml"},
        SearchCase{"ConfigSubFolderBeforeManifest",
                   {"config/config.yaml", "manifest/config/config.yaml"},
                   "config-config-yaml"},
        SearchCase{"ManifestConfigSubFolder", {"manifest/config/config.yaml"}, "manifest-config-config-yaml"},
        SearchCase{"ExtensionOrderOutranksSubFolders", {"config.json", "config/config.toml"}, "config-config-toml"},
        SearchCase{"TomlBeforeYaml", {"config.yaml", "config.toml"}, "config-toml"},
        SearchCase{"YamlBeforeYml", {"config.yml", "config.yaml"}, "config-yaml"},
        SearchCase{"YmlBeforeJson", {"config.json", "config.yml"}, "config-yml"},
        SearchCase{"JsonBeforeIni", {"config.ini", "config.json"}, "config-json"},
        SearchCase{"IniBeforeXml", {"config.xml", "config.ini"}, "config-ini"},
        SearchCase{"XmlBeforeProperties", {"config.properties", "config.xml"}, "config-xml"},
        SearchCase{"PropertiesAlone", {"config.properties"}, "config-properties"},
        SearchCase{"BareNameFirstAndRecognisedAsYaml", {"config", "config.toml"}, "config"},
        SearchCase{"OtherExtensionsAreNotSearched", {"config.conf", "config.txt"}, ""}),
    [](const auto& param_info) { return param_info.param.label; });

TEST(SearchOrder, ExecutableDirectoryIsSearchedAndItsTomlOutranksJsonInTheWorkingDirectory) {
  TempDir bin;
  fs::path binary = bin.path() / "vesk";
  fs::copy_file(VESK_BINARY, binary);
  TempDir cwd;
  ProcessOptions opts = Hermetic(cwd.path());
  opts.binary = binary.string();

  bin.Write("config.yaml", NamingContent("config.yaml", "exe-yaml"));
  EXPECT_EQ(ServerNameShown(opts), "exe-yaml") << "the executable's directory alone";

  cwd.Write("config.yaml", NamingContent("config.yaml", "cwd-yaml"));
  EXPECT_EQ(ServerNameShown(opts), "cwd-yaml") << "same name: the working directory comes first";

  fs::remove(cwd.path() / "config.yaml");
  cwd.Write("config.json", NamingContent("config.json", "cwd-json"));
  bin.Write("config.toml", NamingContent("config.toml", "exe-toml"));
  EXPECT_EQ(ServerNameShown(opts), "exe-toml") << "the extension order outranks the directory order";
}

struct SettingCase {
  std::string label;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string expected;
};

class NamedFileTest : public ::testing::TestWithParam<SettingCase> {};

// The working directory holds config.ini and the files below; options and variables pick among them.
// A name is first taken as a path from the working directory, even when a directory is configured, so
// the working directory holds no config.toml, .yaml, .yml or .json that would shadow the directories.
TEST_P(NamedFileTest, OptionAndEnvironmentChooseTheFileOrDirectory) {
  TempDir dir;
  for (std::string f : {"config.ini", "other.yaml", "env.yaml", "custom.toml", "custom.json", "conf.d/config.json",
                        "env.d/config.yaml", "conf.d/named.ini", "files/plain"}) {
    dir.Write(f, NamingContent(f, NameFor(f)));
  }
  ProcessOptions opts = Hermetic(dir.path(), GetParam().args);
  opts.env = GetParam().env;
  EXPECT_EQ(ServerNameShown(opts), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, NamedFileTest,
    ::testing::Values(
        SettingCase{"NoSetting", {}, {}, "config-ini"},
        SettingCase{"FileOption", {"--vesk.config.file=other.yaml"}, {}, "other-yaml"},
        SettingCase{"FileOptionSingleDashNextArgument", {"-vesk.config.file", "other.yaml"}, {}, "other-yaml"},
        SettingCase{"FileVariable", {}, {{"VESK_CONFIG_FILE", "env.yaml"}}, "env-yaml"},
        SettingCase{"FileOptionWinsOverVariable",
                    {"--vesk.config.file=other.yaml"},
                    {{"VESK_CONFIG_FILE", "env.yaml"}},
                    "other-yaml"},
        SettingCase{"BaseNameTakesTheExtensionOrder", {"--vesk.config.file=custom"}, {}, "custom-toml"},
        SettingCase{"FileAsPath", {"--vesk.config.file=files/plain"}, {}, "files-plain"},
        SettingCase{"DirectoryOption", {"--vesk.config.path=conf.d"}, {}, "conf-d-config-json"},
        SettingCase{"DirectoryVariable", {}, {{"VESK_CONFIG_PATH", "env.d"}}, "env-d-config-yaml"},
        SettingCase{"DirectoryOptionWinsOverVariable",
                    {"--vesk.config.path=conf.d"},
                    {{"VESK_CONFIG_PATH", "env.d"}},
                    "conf-d-config-json"},
        SettingCase{
            "DirectoryAndFile", {"--vesk.config.path=conf.d", "--vesk.config.file=named.ini"}, {}, "conf-d-named-ini"},
        SettingCase{"NameThatIsAPathFromTheWorkingDirectoryComesFirst",
                    {"--vesk.config.path=conf.d", "--vesk.config.file=other.yaml"},
                    {},
                    "other-yaml"}),
    [](const auto& param_info) { return param_info.param.label; });

TEST(NamedFile, DirectoryGivenAsAbsolutePath) {
  TempDir dir, elsewhere;
  dir.Write("config.ini", NamingContent("config.ini", "cwd"));
  elsewhere.Write("config.yaml", NamingContent("config.yaml", "elsewhere"));
  EXPECT_EQ(ServerNameShown(Hermetic(dir.path(), {"--vesk.config.path=" + elsewhere.path().string()})), "elsewhere");
}

struct FailureCase {
  std::string label;
  std::vector<std::pair<std::string, std::string>> files;  // path, content
  std::vector<std::string> args;
  std::string message;  // {dir} is the working directory
};

class StartFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(StartFailureTest, EndsWithStatusOneAndTheMessage) {
  TempDir dir;
  for (const auto& [path, content] : GetParam().files) dir.Write(path, content);
  RunResult r = RunToEnd(Hermetic(dir.path(), GetParam().args));
  std::string message = GetParam().message;
  if (auto at = message.find("{dir}"); at != std::string::npos) message.replace(at, 5, dir.path().string());
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("[FATA]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(message), std::string::npos) << "expected: " << message << "\n" << r.out;
  EXPECT_EQ(r.out.find("listening on"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "users.db"));  // nothing is set up after a failure
}

INSTANTIATE_TEST_SUITE_P(
    Failures, StartFailureTest,
    ::testing::Values(
        FailureCase{"YamlSyntaxError",
                    {{"config.yaml", "server: [unclosed\n"}},
                    {},
                    "load config file \"{dir}/config.yaml\" failed: "},
        FailureCase{"JsonSyntaxError",
                    {{"config.json", "{\"server\": {\"address\": }"}},
                    {},
                    "load config file \"{dir}/config.json\" failed: "},
        FailureCase{"TomlSyntaxError",
                    {{"config.toml", "[server\naddress = 1\n"}},
                    {},
                    "load config file \"{dir}/config.toml\" failed: "},
        FailureCase{"XmlSyntaxError",
                    {{"config.xml", "<config><server></config>"}},
                    {},
                    "load config file \"{dir}/config.xml\" failed: "},
        FailureCase{"UnrecognisedContent",
                    {{"config", "@@@ ###\n"}},
                    {},
                    "load config file \"{dir}/config\" failed: unsupported type \"\" for loading"},
        FailureCase{"BareTextInsteadOfATree",
                    {{"config.json", "\"just text\""}},
                    {},
                    "load config file \"{dir}/config.json\" failed: json decoding failed for content: "},
        FailureCase{"MissingDirectory",
                    {},
                    {"--vesk.config.path=no-such-dir"},
                    "configuration directory path \"no-such-dir\" does not exist"},
        FailureCase{
            "DirectoryIsAFile", {{"afile", "x"}}, {"--vesk.config.path=afile"}, "\"afile\" should be a directory"},
        FailureCase{
            "SettingOfTheWrongType", {{"config.yaml", "server:\n  nameToUriType: [1, 2]\n"}}, {}, "nameToUriType"},
        FailureCase{"AuthDatabaseList",
                    {{"config.yaml", "auth: {database: [a, b]}\n"}},
                    {},
                    "invalid value of key \"database\" for auth setting \"database\": a list cannot be converted "
                    "to a text"},
        FailureCase{"AuthDatabaseMap",
                    {{"config.json", R"({"auth": {"Database": {"path": "x.db"}}})"}},
                    {},
                    "invalid value of key \"Database\" for auth setting \"database\": a map cannot be converted "
                    "to a text"},
        FailureCase{"AuthMaxPendingLoginsList",
                    {{"config.yaml", "auth:\n  maxPendingLogins: [1]\n"}},
                    {},
                    "invalid value of key \"maxPendingLogins\" for auth setting \"maxPendingLogins\": a list "
                    "cannot be converted to a whole number"},
        FailureCase{"AuthMaxPendingLoginsWord",
                    {{"config.toml", "[auth]\nmax_pending_logins = \"lots\"\n"}},
                    {},
                    "invalid value of key \"max_pending_logins\" for auth setting \"maxPendingLogins\": \"lots\" "
                    "is not a whole number within 64 bits"},
        FailureCase{"AuthMaxPendingLoginsNegative",
                    {{"config.yaml", "auth:\n  maxPendingLogins: -5\n"}},
                    {},
                    "invalid value of key \"maxPendingLogins\" for auth setting \"maxPendingLogins\": -5 is "
                    "outside 0 to 100000"},
        FailureCase{"AuthNodeList",
                    {{"config.yaml", "auth: [users.db]\n"}},
                    {},
                    "invalid value of key \"auth\" for the auth settings: a list cannot be converted to a map"},
        FailureCase{"ChatNodeText",
                    {{"config.yaml", "chat: on\n"}},
                    {},
                    "invalid value of key \"chat\" for the chat settings: a text cannot be converted to a map"},
        FailureCase{"ChatPingIntervalWord",
                    {{"config.toml", "[chat]\nping_interval = \"often\"\n"}},
                    {},
                    "invalid value of key \"ping_interval\" for chat setting \"pingInterval\": \"often\" is not a "
                    "duration of at least 1ms"}),
    [](const auto& param_info) { return param_info.param.label; });

}  // namespace
}  // namespace vesk::testing
