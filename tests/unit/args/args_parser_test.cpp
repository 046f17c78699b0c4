/*
 * Feeds argument lists to Parse and compares the positional arguments and the option map with a
 * table. The program name counts as the first positional.
 */
#include <gtest/gtest.h>

#include "args/parser.h"

namespace vesk::args {
namespace {

struct Case {
  std::vector<std::string> args;
  std::vector<std::string> positional;
  std::map<std::string, std::string, std::less<>> options;
};

class ParserTest : public ::testing::TestWithParam<Case> {};

TEST_P(ParserTest, SplitsOptionsAndPositionals) {
  const Case& c = GetParam();
  ParsedLine line = Parse(c.args);
  EXPECT_EQ(line.positional, c.positional);
  EXPECT_EQ(line.options, c.options);
}

// One or two leading dashes are dropped, so "---x" names the option "-x" and "--" names "-". A
// value comes after "=", split at the first one, or from the next argument unless that looks like
// an option. A name also stops at "/": "-abc/def" gives abc the value "/def", but a following
// "next" takes its place. A lone "-" and "-/x" stay positional, and a repeated option keeps its
// last value.
INSTANTIATE_TEST_SUITE_P(
    Table, ParserTest,
    ::testing::Values(
        Case{{"prog"}, {"prog"}, {}}, Case{{"prog", "-h"}, {"prog"}, {{"h", ""}}},
        Case{{"prog", "--h"}, {"prog"}, {{"h", ""}}}, Case{{"prog", "-help"}, {"prog"}, {{"help", ""}}},
        Case{{"prog", "--help"}, {"prog"}, {{"help", ""}}}, Case{{"prog", "--help="}, {"prog"}, {{"help", ""}}},
        Case{{"prog", "-h", "foo"}, {"prog"}, {{"h", "foo"}}}, Case{{"prog", "-v", "foo"}, {"prog"}, {{"v", "foo"}}},
        Case{{"prog", "-v", ""}, {"prog"}, {{"v", ""}}}, Case{{"prog", "-v", "-x"}, {"prog"}, {{"v", ""}, {"x", ""}}},
        Case{{"prog", "--port=1"}, {"prog"}, {{"port", "1"}}}, Case{{"prog", "--a=b=c"}, {"prog"}, {{"a", "b=c"}}},
        Case{{"prog", "-abc/def"}, {"prog"}, {{"abc", "/def"}}},
        Case{{"prog", "-abc/def", "next"}, {"prog"}, {{"abc", "next"}}}, Case{{"prog", "---x"}, {"prog"}, {{"-x", ""}}},
        Case{{"prog", "--"}, {"prog"}, {{"-", ""}}}, Case{{"prog", "-"}, {"prog", "-"}, {}},
        Case{{"prog", "-/x"}, {"prog", "-/x"}, {}}, Case{{"prog", "-H"}, {"prog"}, {{"H", ""}}},
        Case{{"prog", "-a.b?c_d-e=1"}, {"prog"}, {{"a.b?c_d-e", "1"}}},
        Case{{"prog", "-x", "1", "-x", "2"}, {"prog"}, {{"x", "2"}}},
        Case{{"prog", "foo", "-h"}, {"prog", "foo"}, {{"h", ""}}},
        Case{{"prog", "--vesk.config.file", "a.yaml", "main"}, {"prog", "main"}, {{"vesk.config.file", "a.yaml"}}}));

}  // namespace
}  // namespace vesk::args
