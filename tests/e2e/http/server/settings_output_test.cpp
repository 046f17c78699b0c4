// Settings that change what clients and the console see, end to end: serverAgent, rewrites, name (the
// seven-column route table), dumpRouterMap, sessionPath, logPath and logLevel.

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/configured_server.h"
#include "support/lines.h"
#include "support/system.h"

namespace vesk::testing {
namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;

// Runs the real server with small pieces of config and checks what comes out: HTTP answers,
// console text, exit status, and directories or log files in the test's own directory. A test
// usually passes its settings, already indented to sit under the server node, to Start and then
// works with port_ and server_. Tests that expect a refused start go through RunFailing instead
// and look at the status and text of the finished run. Where a test looks for text that must be
// absent, or reads a log file, it first interrupts the server so that the output is complete.
class OutputTest : public ConfiguredServerTest {
 protected:
  // Runs the server until it exits by itself, because with these settings it ends before it has a
  // port to talk to. The caller gets the exit status and the printed text together.
  RunResult RunFailing(const std::string& node) {
    WriteConfig(node);
    return RunToEnd(Hermetic(dir_.path()));
  }
};

// ---- serverAgent ----

struct AgentCase {
  // Becomes the last part of the test name, so it has to be unique in the list and made of
  // characters gtest accepts there.
  std::string label;
  // Config lines indented by two spaces; an empty string leaves the setting out and so tests the
  // default.
  std::string node;
  std::optional<std::string> header;  // nullopt: no Server header at all
};

class ServerAgentTest : public OutputTest, public ::testing::WithParamInterface<AgentCase> {};

TEST_P(ServerAgentTest, EveryAnswerCarriesTheConfiguredServerHeader) {
  Start(GetParam().node);
  // One target has a route and the other ends in a 404, so the header is checked on both kinds of
  // answer.
  for (const char* target : {"/test/login", "/nothing"}) {
    HttpResponse r = HttpRequest(port_, "GET", target);
    // Compares two optionals: nullopt matches only an absent header, so a Server header with an
    // empty value would fail the EmptySendsNone case.
    EXPECT_EQ(r.Header("Server"), GetParam().header) << target << "\n" << r.raw;
    // Shows that an empty serverAgent takes away the Server header alone and not the other headers
    // the server adds.
    EXPECT_TRUE(r.Header("Trace-Id").has_value()) << r.raw;
  }
}

// The number 42 has to arrive as the text "42", and the key server_agent has to be accepted as
// another spelling of serverAgent.
INSTANTIATE_TEST_SUITE_P(Values, ServerAgentTest,
                         ::testing::Values(AgentCase{"Default", "", "vesk"},
                                           AgentCase{"Text", "  serverAgent: \"my-agent/1.0\"\n", "my-agent/1.0"},
                                           AgentCase{"Number", "  serverAgent: 42\n", "42"},
                                           AgentCase{"LooseKey", "  server_agent: other\n", "other"},
                                           AgentCase{"EmptySendsNone", "  serverAgent: \"\"\n", std::nullopt}),
                         [](const auto& param_info) { return param_info.param.label; });

// ---- rewrites ----

TEST_F(OutputTest, RewritesReplaceExactPathsBeforeRouting) {
  // The account the login below needs; its name comes back in the body as the email.
  AddUser(dir_.path() / "users.db", "user1", "pw");
  // The three keys differ on purpose: one without a trailing slash, one with it, and one whose
  // target has no route.
  Start("  rewrites:\n    /login: /test/login\n    /old/: /test/login\n    /gone: /nowhere\n");
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  // A bare /test/login also answers 200, so the status alone proves little. This body appears only
  // if the query survived the rewrite and reached the login handler.
  const std::string ok = R"({"message":"Login successful","data":{"email":"user1"}})";
  // Near misses must stay 404: /login/ and /old differ from their keys by one slash, /Login by
  // case. /gone does match, but becomes /nowhere, which has no route.
  for (const Case& c : std::vector<Case>{
           {"/login?email=user1&password=pw", 200, ok},
           {"/lo%67in?email=user1&password=pw", 200, ok},  // the decoded path is compared
           {"/old/?email=user1&password=pw", 200, ok},
           {"/test/login?email=user1&password=pw", 200, ok},  // the target itself still works
           {"/login/?email=user1&password=pw", 404, "Not Found"},
           {"/old?email=user1&password=pw", 404, "Not Found"},
           {"/Login?email=user1&password=pw", 404, "Not Found"},
           {"/gone", 404, "Not Found"},
       }) {
    HttpResponse r = HttpRequest(port_, "GET", c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
  }
}

// ---- name and the route table ----

std::string Centered(const std::string& text, std::size_t width) {
  // The width must be at least the text's length, since the subtraction is unsigned and would
  // wrap. An odd space goes to the right: "ROUTE" in 8 leaves 3, so 1 before and 2 after.
  std::size_t spare = width - text.size();
  return std::string(spare / 2, ' ') + text + std::string(spare - spare / 2, ' ');
}

// Renders the table again from its parsed cells and compares it line by line with what was printed.
void ExpectTableLayout(const RouteTable& t) {
  // Each column is as wide as its longest entry, title included. Every row needs at least as many
  // cells as there are titles, because cells are read by the title's index.
  std::vector<std::size_t> widths;
  for (std::size_t c = 0; c < t.titles.size(); ++c) {
    std::size_t w = t.titles[c].size();
    for (const auto& row : t.rows) w = std::max(w, row[c].size());
    widths.push_back(w);
  }
  // Each column takes its width plus 2 dashes, for the space on either side of a cell, and one
  // more dash stands at each end of the line. Widths 3 and 4 give 1+5, a bar, then 6+1.
  std::string rule = "-";
  for (std::size_t c = 0; c < widths.size(); ++c) rule += (c ? "|" : "") + std::string(widths[c] + 2, '-');
  rule += "-";
  std::vector<std::string> expected;
  std::string title = " ";
  for (std::size_t c = 0; c < widths.size(); ++c)
    title += (c ? "|" : "") + (" " + Centered(t.titles[c], widths[c]) + " ");
  expected.push_back(title + " ");
  expected.push_back(rule);
  for (const auto& row : t.rows) {
    std::string line = " ";
    for (std::size_t c = 0; c < widths.size(); ++c) {
      // Cells are aligned to the left and padded on the right, unlike the titles, which are
      // centred.
      line += (c ? "|" : "") + (" " + row[c] + std::string(widths[c] - row[c].size(), ' ') + " ");
    }
    expected.push_back(line + " ");
    expected.push_back(rule);
  }
  // Compares whole vectors, so a missing or additional line fails as well as a wrongly padded one.
  EXPECT_EQ(t.lines, expected);
}

TEST_F(OutputTest, OtherServerNameGivesTheSevenColumnTable) {
  Start("  name: srv1\n");
  auto table = WaitForRouteTable(*server_);
  // Has to be an ASSERT, because the table is dereferenced from here on.
  ASSERT_TRUE(table) << server_->Stdout();
  EXPECT_EQ(table->titles,
            (std::vector<std::string>{"SERVER", "DOMAIN", "ADDRESS", "METHOD", "ROUTE", "HANDLER", "MIDDLEWARE"}));
  auto row = table->Row("/test/login");
  ASSERT_TRUE(row);
  // SERVER and DOMAIN come in front of the five usual columns; the domain reads "default" although
  // the server has another name.
  EXPECT_EQ(*row, (std::vector<std::string>{"srv1", "default", "127.0.0.1:" + std::to_string(port_), "GET",
                                            "/test/login", "vesk/internal/controller.(&LoginController).Login",
                                            "vesk/http.MiddlewareHandlerResponse"}));
  // The server name must stand in every row, not just in that of the login route.
  for (const auto& r : table->rows) EXPECT_EQ(r[0], "srv1");
  ExpectTableLayout(*table);
}

TEST_F(OutputTest, DefaultOrEmptyNameKeepsTheFiveColumnTable) {
  // The name "default", an empty name and no name at all must give the same table.
  for (std::string node : {"  name: default\n", "  name: \"\"\n", ""}) {
    Start(node);
    auto table = WaitForRouteTable(*server_);
    ASSERT_TRUE(table) << server_->Stdout();
    EXPECT_EQ(table->titles, (std::vector<std::string>{"ADDRESS", "METHOD", "ROUTE", "HANDLER", "MIDDLEWARE"})) << node;
    ExpectTableLayout(*table);
  }
}

// ---- dumpRouterMap ----

TEST_F(OutputTest, DumpRouterMapOffPrintsNoTableAndNoEmptyLines) {
  // Three ways to write off: a YAML boolean, a quoted word and a number.
  for (std::string value : {"false", "\"off\"", "0"}) {
    Start("  dumpRouterMap: " + value + "\n");
    EXPECT_EQ(HttpRequest(port_, "GET", "/nothing").status, 404);  // served, and no error-log entry
    auto status = Interrupt(*server_);                             // the shutdown lines come after the whole start-up
    ASSERT_EQ(status, 0);
    std::string out = server_->Stdout();
    // Finding the shutdown line shows that the output is complete, without which the absence
    // checks below would prove nothing.
    EXPECT_NE(out.find("all servers shutdown"), std::string::npos) << out;
    EXPECT_EQ(out.find("ADDRESS"), std::string::npos) << value << "\n" << out;
    EXPECT_EQ(out.find("/test/login"), std::string::npos) << value << "\n" << out;
    // The table is normally printed with an empty line before and after it; those must go along
    // with it.
    EXPECT_EQ(out.find("\n\n"), std::string::npos) << value << "\n" << out;
    // An empty line at the very start is a single newline, which the search for two in a row would
    // miss.
    EXPECT_NE(out.front(), '\n');
  }
}

// ---- sessionPath ----

TEST_F(OutputTest, SessionDirectoryIsMadeAtEveryStart) {
  fs::path sessions = dir_.path() / "sessions";
  Start("  sessionPath: " + sessions.string() + "\n");
  // The server's name is the last directory of the path, "default" when none is set.
  EXPECT_TRUE(fs::is_directory(sessions / "default"));
  Interrupt(*server_);
  // With the whole tree gone, the second start has to make both levels again, and a "default"
  // directory found later could not be left over from the first start.
  fs::remove_all(sessions);
  Start("  sessionPath: " + sessions.string() + "\n  name: srv1\n");
  EXPECT_TRUE(fs::is_directory(sessions / "srv1"));
  EXPECT_FALSE(fs::exists(sessions / "default"));
}

TEST_F(OutputTest, RelativeSessionPathIsBelowTheWorkingDirectory) {
  // Nothing in the test makes var, so the missing parents have to be created too.
  Start("  sessionPath: var/sessions\n");
  EXPECT_TRUE(fs::is_directory(dir_.path() / "var/sessions/default"));
}

TEST_F(OutputTest, SessionDirectoryThatCannotBeMadeEndsTheStart) {
  // A regular file stands where the parent directory should be, so making "default" below it fails
  // whatever the user's rights.
  dir_.Write("afile", "x");
  RunResult r = RunFailing("  sessionPath: " + (dir_.path() / "afile").string() + "\n");
  EXPECT_EQ(r.status, 1) << r.out;
  // Stops after the colon; the reason that follows it is not compared.
  std::string message = fmt::format("mkdir failed for \"{}\": ", (dir_.path() / "afile" / "default").string());
  EXPECT_NE(r.out.find("[FATA]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(message), std::string::npos) << message << "\n" << r.out;
  // The failure has to come before the server opens its port.
  EXPECT_EQ(r.out.find("listening on"), std::string::npos) << r.out;
}

TEST_F(OutputTest, SessionDirectoryThatIsNotWritableEndsTheStart) {
  if (RunningAsRoot()) {
    GTEST_SKIP() << "runs as root, for whom every directory is writable; the check is not observable";
  }
  fs::path ro = dir_.path() / "ro";
  // The directory exists beforehand, so creating it is no obstacle and the start can only fail on
  // the write check.
  fs::create_directories(ro / "default");
  // Read and search rights for all, write rights for nobody.
  fs::permissions(ro / "default", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  RunResult r = RunFailing("  sessionPath: " + ro.string() + "\n");
  // The run is over, so giving the rights back cannot change its result.
  fs::permissions(ro / "default", fs::perms::owner_all);
  EXPECT_EQ(r.status, 1) << r.out;
  std::string message = fmt::format("\"{}\" is not writable", (ro / "default").string());
  EXPECT_NE(r.out.find(message), std::string::npos) << message << "\n" << r.out;
}

// ---- logPath ----

// The server log files of `dir`, named by date.
std::vector<fs::path> DatedLogs(const fs::path& dir) {
  std::vector<fs::path> found;
  // With an error code the iterator of a missing directory is simply empty, so callers get no
  // files instead of an exception.
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    // The whole name must match: 2024-01-02.log counts, 2024-01-02.log.1 does not.
    if (std::regex_match(e.path().filename().string(), std::regex(R"(\d{4}-\d{2}-\d{2}\.log)")))
      found.push_back(e.path());
  }
  return found;
}

TEST_F(OutputTest, LogPathIsMadeAndReceivesTheServerLog) {
  // The second path has several levels that do not exist yet.
  for (std::string path : {"logs", "deep/er/logs"}) {
    Start("  logPath: " + path + "\n");
    // Without this wait the interrupt could come before the table is printed, and the table is
    // looked for in the file below.
    ASSERT_TRUE(WaitForRouteTable(*server_));
    Interrupt(*server_);
    fs::path dir = dir_.path() / path;
    ASSERT_TRUE(fs::is_directory(dir)) << path;
    auto logs = DatedLogs(dir);
    ASSERT_EQ(logs.size(), 1u) << path;
    std::string content = ReadFile(logs[0]);
    EXPECT_NE(content.find("[INFO] pid[" + std::to_string(server_->pid()) +
                           "]: http server started listening on [127.0.0.1:" + std::to_string(port_) + "]\n"),
              std::string::npos)
        << content;
    EXPECT_NE(content.find("/test/login"), std::string::npos) << "the route table goes to the file too";
    // The escape byte and bracket are how terminal colour sequences begin.
    EXPECT_EQ(content.find("\x1b["), std::string::npos) << "no colour in files";
  }
}

TEST_F(OutputTest, LoggerNodePathOverridesLogPath) {
  Start("  logPath: first\n  logger:\n    path: second\n");
  ASSERT_TRUE(WaitForRouteTable(*server_));
  Interrupt(*server_);
  // Passes whether "first" was left empty or not created at all.
  EXPECT_TRUE(DatedLogs(dir_.path() / "first").empty());
  auto logs = DatedLogs(dir_.path() / "second");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(ReadFile(logs[0]).find("listening on"), std::string::npos);
}

TEST_F(OutputTest, LogPathThatCannotBeMadeEndsTheStart) {
  // A regular file as the parent makes the log directory impossible to create.
  dir_.Write("afile", "x");
  RunResult r = RunFailing("  logPath: afile/logs\n");
  EXPECT_EQ(r.status, 1) << r.out;
  // The message quotes the path as configured, still relative, and names the working directory
  // beside it.
  std::string message = fmt::format("Mkdir \"afile/logs\" failed in PWD \"{}\"", dir_.path().string());
  EXPECT_NE(r.out.find(message), std::string::npos) << message << "\n" << r.out;
  EXPECT_EQ(r.out.find("listening on"), std::string::npos) << r.out;
}

// ---- logLevel ----

struct LevelCase {
  std::string label;
  std::string node;
  // Whether INFO lines of the server's own logger are expected in the output.
  bool info_shown;
};

class LogLevelTest : public OutputTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LogLevelTest, InfoLinesFollowTheLevelSet) {
  // The port is chosen beforehand, because some of the levels hide the listening line that would
  // tell it.
  int port = FreePort();
  dir_.Write("config.yaml", fmt::format("server:\n  address: \"127.0.0.1:{}\"\n{}", port, GetParam().node));
  ServerProcess p(Hermetic(dir_.path()));
  auto table = WaitForRouteTable(p);  // the table is a plain entry: every level set shows it
  ASSERT_TRUE(table) << p.Stdout();
  EXPECT_EQ(HttpRequest(port, "GET", "/test/login").status, 200);
  ASSERT_EQ(Interrupt(p), 0);
  std::string out = p.Stdout();
  // Compares two booleans, so a line shown when it should be hidden fails just like the reverse.
  // The next two checks do the same for a line from the start-up and one from the shutdown.
  EXPECT_EQ(out.find("http server started listening on") != std::string::npos, GetParam().info_shown) << out;
  EXPECT_EQ(out.find("openapi specification is disabled") != std::string::npos, GetParam().info_shown) << out;
  EXPECT_EQ(out.find("all servers shutdown") != std::string::npos, GetParam().info_shown) << out;
  // The default logger is not the server's: its shutdown line stays.
  EXPECT_NE(out.find("server gracefully shutting down by signal: interrupt"), std::string::npos) << out;
}

// Level names work in either case, an unknown name leaves INFO visible, and a level in the logger
// node beats logLevel, as the last case shows with "all" against "error".
INSTANTIATE_TEST_SUITE_P(
    Names, LogLevelTest,
    ::testing::Values(LevelCase{"Default", "", true}, LevelCase{"All", "  logLevel: all\n", true},
                      LevelCase{"Info", "  logLevel: info\n", true}, LevelCase{"Error", "  logLevel: error\n", false},
                      LevelCase{"ErrorUpperCase", "  logLevel: ERROR\n", false},
                      LevelCase{"Prod", "  logLevel: prod\n", false}, LevelCase{"Crit", "  logLevel: crit\n", false},
                      LevelCase{"UnknownNameIsIgnored", "  logLevel: loud\n", true},
                      LevelCase{"LoggerNodeLevelWins", "  logLevel: all\n  logger:\n    level: error\n", false}),
    [](const auto& param_info) { return param_info.param.label; });

TEST_F(OutputTest, FatalLinesAppearWhateverTheLevel) {
  // Occupies the port until the test ends, so the server cannot listen on it and has to give up.
  PortHolder held;
  dir_.Write("config.yaml", fmt::format("server:\n  logLevel: crit\n  address: \":{}\"\n", held.port));
  RunResult r = RunToEnd(Hermetic(dir_.path()));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("[FATA]"), std::string::npos) << r.out;
  // Shows that crit was in force: INFO is filtered while the fatal line still gets through.
  EXPECT_EQ(r.out.find("[INFO]"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vesk::testing
