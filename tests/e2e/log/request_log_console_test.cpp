// What the real binary prints on its console besides request entries: the level tag's colour (only on
// a terminal, and off with NO_COLOR, TERM=dumb or stdoutColorDisabled) and the internal debug output,
// which appears only with the vesk.debug switch on.
#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "support/logged_server.h"

namespace vesk::testing {
namespace {

using namespace std::chrono_literals;

// Starts the real binary with varied environments, arguments and configuration files, and searches
// what it prints on standard output. The colour cases need a real terminal on that stream, so they
// go through RunOnTerminal, while the other tests use ServerProcess or LoggedServer and read
// captured output. The debug tests look for one message, the missing server node, matched by a
// shared pattern. Each case works in its own temporary directory, and the parameter tables hold
// the inputs with the expected outcome.
const std::string kGreenInfo = "\x1b[32m[INFO]\x1b[0m";

// Runs the binary with standard output on a pseudo-terminal until its listening line shows, then ends
// it (by its pid) and gives what it printed. Pseudo-terminals are POSIX; the colours of a Windows
// console are tested in platform_console_windows_test.
#ifdef _WIN32
constexpr bool kPseudoTerminals = false;
// Keeps the colour test compiling on Windows; the test skips itself on kPseudoTerminals before it
// would call this.
std::string RunOnTerminal(const std::filesystem::path&, const std::map<std::string, std::string>&,
                          const std::vector<std::string>&) {
  return {};
}
#else
constexpr bool kPseudoTerminals = true;
std::string RunOnTerminal(const std::filesystem::path& cwd, const std::map<std::string, std::string>& env,
                          const std::vector<std::string>& unset) {
  int master = -1, slave = -1;
  // The text returned on failure has no "listening on [", so the caller's assertion fails and
  // prints it as the reason.
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return "<no pseudo-terminal>";
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    // Only standard output is the terminal. Input and error output go to /dev/null, so they can't
    // influence the colour choice or mix into the text read back.
    dup2(slave, 1);
    dup2(null, 2);
    close(master);
    // _exit skips the exit handlers and stream buffers that the fork copied from the test process.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const std::string& name : unset) unsetenv(name.c_str());
    // Runs after the unsetting, so a name in both lists ends up set. An empty value leaves the
    // variable present but empty, which is the state the EmptyNoColorCountsAsUnset row needs.
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    execl(VESK_BINARY, VESK_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must give up its copy of the slave side: while it is open, a read after the child's
  // end would report EAGAIN instead of EIO, and the loop would run to its deadline.
  close(slave);
  // A blocking read on a silent child would keep the loop from checking its deadline.
  fcntl(master, F_SETFL, O_NONBLOCK);
  std::string out;
  char buf[4096];
  for (auto deadline = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < deadline;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
      if (out.find("listening on [") != std::string::npos &&
          out.find("]\r\n", out.find("listening on [")) != std::string::npos)
        break;
      continue;
    }
    if (n < 0 && errno != EAGAIN) break;  // EIO: the child has ended
    std::this_thread::sleep_for(10ms);
  }
  // A failed fork leaves pid at -1, and kill(-1, ...) would signal every process the user may
  // signal.
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(master);
  return out;
}
#endif

struct ColourRow {
  std::string name;
  std::map<std::string, std::string> env;
  std::string logger_setting;  // a line of the server's logger node, or empty
  bool coloured;
};

void PrintTo(const ColourRow& r, std::ostream* os) { *os << r.name; }

class ConsoleColourTest : public ::testing::TestWithParam<ColourRow> {};

TEST_P(ConsoleColourTest, OnlyTheLevelTagAndOnlyOnATerminal) {
  if (!kPseudoTerminals) GTEST_SKIP() << "no pseudo-terminals here";
  const ColourRow& row = GetParam();
  TempDir dir;
  std::string config = "server:\n  address: \"127.0.0.1:0\"\n";
  // Four spaces put the setting inside the logger node, which itself sits two spaces deep in the
  // server node.
  if (!row.logger_setting.empty()) config += "  logger:\n    " + row.logger_setting + "\n";
  dir.Write("config.yaml", config);
  std::map<std::string, std::string> env = row.env;
  // A fixed terminal type keeps the result independent of the TERM under which the tests run; the
  // DumbTerminal row brings its own.
  if (!env.count("TERM")) env["TERM"] = "xterm";
  std::vector<std::string> unset;
  // A NO_COLOR inherited from the developer's shell would turn the coloured rows plain.
  if (!env.count("NO_COLOR")) unset.push_back("NO_COLOR");
  std::string out = RunOnTerminal(dir.path(), env, unset);
  ASSERT_NE(out.find("listening on ["), std::string::npos) << out;
  if (row.coloured) {
    EXPECT_NE(out.find(kGreenInfo + " pid["), std::string::npos) << out;
    // Nothing but level tags is coloured.
    std::string rest = out;
    // Cuts out each complete coloured tag, so "\x1b[32m[INFO]\x1b[0m pid[7]" becomes " pid[7]"; an
    // escape character still left must come from something else.
    for (std::size_t at; (at = rest.find(kGreenInfo)) != std::string::npos;) rest.erase(at, kGreenInfo.size());
    EXPECT_EQ(rest.find('\x1b'), std::string::npos) << out;
  } else {
    EXPECT_NE(out.find("[INFO] pid["), std::string::npos) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Terminal, ConsoleColourTest,
                         ::testing::Values(ColourRow{"Coloured", {}, "", true},
                                           ColourRow{"EmptyNoColorCountsAsUnset", {{"NO_COLOR", ""}}, "", true},
                                           ColourRow{"NoColor", {{"NO_COLOR", "1"}}, "", false},
                                           ColourRow{"DumbTerminal", {{"TERM", "dumb"}}, "", false},
                                           ColourRow{"DisabledByTheLogger", {}, "stdoutColorDisabled: true", false}),
                         [](const ::testing::TestParamInfo<ColourRow>& param_info) { return param_info.param.name; });

// TERM names a colour terminal here, so the plain tags can't be put down to the terminal type.
TEST(ConsoleColour, StandardOutputThatIsAFileGetsPlainTags) {
  LoggedServer server({"accessLogEnabled: true"}, ProcessOptions{.env = {{"TERM", "xterm-256color"}}});
  ASSERT_GT(server.WaitForPort(), 0) << server.Stdout();
  HttpResponse r = server.Get("/test/login?email=user");  // an error entry and an access entry
  std::string out = server.WaitForStdoutLines(LoggedServer::TraceOf(r), 2);
  EXPECT_NE(out.find("[INFO] pid["), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
}

// The leading group ties the match to the start of a line and the final newline to its end; the
// source line number may be any digits, so edits to configure.cpp don't break the tests.
const std::string kMissingServerNode =
    R"((^|\n)\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[INTE\] configure\.cpp:\d+ )"
    R"(missing configuration from configuration component for HTTP server "default"\n)";

struct DebugRow {
  std::string name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  bool on;
};

void PrintTo(const DebugRow& r, std::ostream* os) { *os << r.name; }

class DebugOutputTest : public ::testing::TestWithParam<DebugRow> {};

// The configuration file has no server node, which the server reports only on the debug output.
TEST_P(DebugOutputTest, InteLinesOnlyWithTheSwitchOn) {
  const DebugRow& row = GetParam();
  TempDir dir;
  dir.Write("config.yaml", "other:\n  key: 1\n");
  AddUser(dir.path() / "users.db", "user", "pw");
  ProcessOptions opts{.args = row.args, .env = row.env, .cwd = dir.path()};
  // Rows that don't set the variable must not inherit it, or a shell with debugging on would break
  // the Unset row.
  if (!row.env.count("VESK_DEBUG")) opts.unset_env.push_back("VESK_DEBUG");
  ServerProcess p(opts);
  int port = p.WaitForPort();
  ASSERT_GT(port, 0) << p.Stdout() << p.Stderr();
  // Served before the output is read, so the rows with the switch off also cover the handling of a
  // successful login, not just start-up.
  HttpResponse r = HttpRequest(port, "GET", "/test/login?email=user&password=pw");
  EXPECT_EQ(r.status, 200);
  std::string out = p.Stdout();
  if (row.on) {
    EXPECT_TRUE(Matches(out, kMissingServerNode)) << out;
  } else {
    EXPECT_EQ(out.find("[INTE]"), std::string::npos) << out;
  }
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
}

// Off are an unset or empty variable, "0" and "FALSE"; another word such as "yes" turns it on. In
// the last row both sources are given and the option's 0 beats the variable's 1.
INSTANTIATE_TEST_SUITE_P(
    Switch, DebugOutputTest,
    ::testing::Values(DebugRow{"Unset", {}, {}, false}, DebugRow{"EnvZero", {}, {{"VESK_DEBUG", "0"}}, false},
                      DebugRow{"EnvFalse", {}, {{"VESK_DEBUG", "FALSE"}}, false},
                      DebugRow{"EnvEmpty", {}, {{"VESK_DEBUG", ""}}, false},
                      DebugRow{"EnvOne", {}, {{"VESK_DEBUG", "1"}}, true},
                      DebugRow{"EnvAnyWord", {}, {{"VESK_DEBUG", "yes"}}, true},
                      DebugRow{"Option", {"--vesk.debug=1"}, {}, true},
                      DebugRow{"OptionWithOneDash", {"-vesk.debug=true"}, {}, true},
                      DebugRow{"OptionValueAsNextArgument", {"--vesk.debug", "1"}, {}, true},
                      DebugRow{"OptionWinsOverEnv", {"--vesk.debug=0"}, {{"VESK_DEBUG", "1"}}, false}),
    [](const ::testing::TestParamInfo<DebugRow>& param_info) { return param_info.param.name; });

struct ConfigRow {
  std::string name;
  std::optional<std::string> config;  // nullopt: no configuration file at all
  bool reported;
};

void PrintTo(const ConfigRow& r, std::ostream* os) { *os << r.name; }

class MissingServerNodeTest : public ::testing::TestWithParam<ConfigRow> {};

TEST_P(MissingServerNodeTest, ReportedOnlyForAFileWithoutServerSettings) {
  const ConfigRow& row = GetParam();
  TempDir dir;
  // An absent file and an empty one are different cases: nullopt writes nothing and expects no
  // report, while "" creates the file and expects one.
  if (row.config) dir.Write("config.yaml", *row.config);
  // The switch is on for every row, so a missing report can only come from the configuration.
  ServerProcess p({.args = {"--vesk.debug=1"}, .cwd = dir.path()});
  ASSERT_GT(p.WaitForPort(), 0) << p.Stdout() << p.Stderr();
  // The output is read once, without further waiting, so the report has to be out by the time the
  // port is known.
  EXPECT_EQ(Matches(p.Stdout(), kMissingServerNode), row.reported) << p.Stdout();
}

// A server node that is present but empty is reported like a missing one, and an httpserver node
// is accepted in place of server.
INSTANTIATE_TEST_SUITE_P(Files, MissingServerNodeTest,
                         ::testing::Values(ConfigRow{"NoFile", std::nullopt, false}, ConfigRow{"EmptyFile", "", true},
                                           ConfigRow{"OtherNodesOnly", "viewer:\n  x: 1\n", true},
                                           ConfigRow{"EmptyServerNode", "server: {}\n", true},
                                           ConfigRow{"ServerNode", "server:\n  address: \"127.0.0.1:0\"\n", false},
                                           ConfigRow{"HttpServerNode", "httpserver:\n  address: \"127.0.0.1:0\"\n",
                                                     false}),
                         [](const ::testing::TestParamInfo<ConfigRow>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace vesk::testing
