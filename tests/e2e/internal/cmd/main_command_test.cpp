// The command line of the vesk binary: help, not-found reports, options that start the server.
#include <regex>

#include <gtest/gtest.h>

#include "support/server_process.h"

namespace vesk::testing {
namespace {

// Both the help tests and the not-found report compare with this text, so a change to the help
// shows up in both.
const std::string kHelp = "USAGE\n    main\n\n";

class HelpTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(HelpTest, PrintsTheThreeHelpLinesAndExitsZero) {
  RunResult r = RunToEnd({.args = GetParam()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kHelp);
  EXPECT_EQ(r.err, "");
}

// One or two dashes make no difference, an empty value after "=" still counts, and an undeclared
// option in front does not hide the help. In "-h value" the second word does not turn into an
// unknown command.
INSTANTIATE_TEST_SUITE_P(Options, HelpTest,
                         ::testing::Values(std::vector<std::string>{"-h"}, std::vector<std::string>{"--h"},
                                           std::vector<std::string>{"-help"}, std::vector<std::string>{"--help"},
                                           std::vector<std::string>{"--help="}, std::vector<std::string>{"-h", "value"},
                                           std::vector<std::string>{"-x", "--help"}));

struct NotFoundCase {
  std::vector<std::string> args;
  std::string first;  // positional arguments after the program path
};

class NotFoundTest : public ::testing::TestWithParam<NotFoundCase> {};

// The report goes to standard output. It quotes the command line in full, options included, but
// names only the positional arguments as the command: for "foo -h" the command is "foo".
TEST_P(NotFoundTest, ReportsOneFatalEntryWithTheHelpAndExitsOne) {
  const NotFoundCase& c = GetParam();
  RunResult r = RunToEnd({.args = c.args});
  EXPECT_EQ(r.status, 1);
  std::string line = VESK_BINARY;
  for (const auto& a : c.args) line += " " + a;
  std::string text =
      "ERROR: command \"" + c.first + "\" not found for command \"main\", command line: " + line + "\n" + kHelp + "\n";
  // Time with milliseconds, the level tag, the start-up trace id, then the report.
  std::regex entry(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[FATA\] \{[0-9a-f]{32}\} )");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, entry)) << r.out;
  // The pattern is anchored at the start, so its length is where the report begins. Comparing all
  // the rest proves that nothing follows the one entry.
  EXPECT_EQ(r.out.substr(m.length()), text);
}

// A positional argument is an unknown command even if it is the program's own name, "main", and it
// wins over a help option after it.
INSTANTIATE_TEST_SUITE_P(Arguments, NotFoundTest,
                         ::testing::Values(NotFoundCase{{"foo"}, "foo"}, NotFoundCase{{"main"}, "main"},
                                           NotFoundCase{{"foo", "-h"}, "foo"},
                                           NotFoundCase{{"foo", "bar"}, "foo bar"}));

class StartsServerTest : public ::testing::TestWithParam<std::vector<std::string>> {};

// A port above zero shows that the server came up. It would run on by itself, so the test has to
// end it.
TEST_P(StartsServerTest, UndeclaredOptionsAreIgnored) {
  ServerProcess p({.args = GetParam()});
  EXPECT_GT(p.WaitForPort(), 0) << p.Stdout();
  p.Kill();
}

// -H and --HELP start the server, so option names are case-sensitive. In "-v foo" the word does
// not count as a command, unlike "foo" alone above.
INSTANTIATE_TEST_SUITE_P(Options, StartsServerTest,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"-H"},
                                           std::vector<std::string>{"--HELP"}, std::vector<std::string>{"-x"},
                                           std::vector<std::string>{"--port=1"},
                                           std::vector<std::string>{"-v", "foo"}));

}  // namespace
}  // namespace vesk::testing
