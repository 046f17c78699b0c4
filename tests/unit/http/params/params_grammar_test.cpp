#include <gtest/gtest.h>

#include <string>

#include "http/params/grammar.h"
#include "http/params/url.h"
#include "json/writer.h"

namespace vesk::http {
namespace {

struct GrammarCase {
  std::string input;
  std::string json;   // the parsed map as compact JSON, when parsing succeeds
  std::string error;  // the failure's full text, when it fails
};

void PrintTo(const GrammarCase& c, std::ostream* os) { *os << "\"" << c.input << "\""; }

class GrammarTest : public ::testing::TestWithParam<GrammarCase> {};

TEST_P(GrammarTest, ParsesOrFailsWithText) {
  const GrammarCase& c = GetParam();
  json::Object out;
  out["stale"] = "left from before";
  errors::ErrorPtr err = ParseParams(c.input, out);
  if (c.error.empty()) {
    ASSERT_EQ(err, nullptr) << err->text();
    EXPECT_EQ(json::to_json(json::Value(out)), c.json);
  } else {
    ASSERT_NE(err, nullptr) << json::to_json(json::Value(out));
    EXPECT_EQ(err->text(), c.error);
    EXPECT_TRUE(out.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Segments, GrammarTest,
                         ::testing::Values(GrammarCase{"", "{}"}, GrammarCase{"a=1", R"({"a":"1"})"},
                                           GrammarCase{"a=1&b=2", R"({"a":"1","b":"2"})"},
                                           GrammarCase{"a=1&&b=2&", R"({"a":"1","b":"2"})"},
                                           GrammarCase{"a=", R"({"a":""})"}, GrammarCase{"a=b=c", R"({"a":"b=c"})"},
                                           // segments without "=", or starting with it, are ignored
                                           GrammarCase{"a", "{}"}, GrammarCase{"=1", "{}"}, GrammarCase{"=%zz", "{}"},
                                           GrammarCase{"a=1&email%zz", R"({"a":"1"})"},
                                           // plain names: last wins
                                           GrammarCase{"a=1&a=2", R"({"a":"2"})"},
                                           GrammarCase{"a[]=1&a=2", R"({"a":"2"})"}));

// A plain pair goes into its entry in place: before, between and after the keys there, replacing a
// value given before (plain or decoded), and replaced by a decoded one after it.
INSTANTIATE_TEST_SUITE_P(PlainPairs, GrammarTest,
                         ::testing::Values(GrammarCase{"m=1&a=2&z=3&p=4", R"({"a":"2","m":"1","p":"4","z":"3"})"},
                                           GrammarCase{"b=1&a=2&b=3&a=4", R"({"a":"4","b":"3"})"},
                                           GrammarCase{"a=x+y&a=z", R"({"a":"z"})"},
                                           GrammarCase{"a=z&a=x+y", R"({"a":"x y"})"},
                                           GrammarCase{"a[k]=1&a=2", R"({"a":"2"})"}));

INSTANTIATE_TEST_SUITE_P(
    Decoding, GrammarTest,
    ::testing::Values(GrammarCase{"a=x+y", R"({"a":"x y"})"}, GrammarCase{"a=%41%62%2b", R"({"a":"Ab+"})"},
                      GrammarCase{"a=%e4%BD%a0", "{\"a\":\"\xe4\xbd\xa0\"}"},
                      GrammarCase{"a%5B%5D=1", R"({"a":["1"]})"},
                      GrammarCase{"email=%zz", "", R"(URL decoding failed for "%zz": invalid URL escape "%zz")"},
                      GrammarCase{"%zz=1", "", R"(URL decoding failed for "%zz": invalid URL escape "%zz")"},
                      GrammarCase{"a=x%2", "", R"(URL decoding failed for "x%2": invalid URL escape "%2")"},
                      GrammarCase{"a=%", "", R"(URL decoding failed for "%": invalid URL escape "%")"},
                      GrammarCase{"ok=1&a=%g1", "", R"(URL decoding failed for "%g1": invalid URL escape "%g1")"},
                      // the value is decoded before the name is judged
                      GrammarCase{"[x=%zz", "", R"(URL decoding failed for "%zz": invalid URL escape "%zz")"}));

// A value that would fill the password is never quoted, not even the broken escape inside it; a name
// is no secret, and control bytes in a quoted text read as the log escapes write them.
INSTANTIATE_TEST_SUITE_P(
    Quoting, GrammarTest,
    ::testing::Values(
        GrammarCase{"password=SecretQ6%zz", "", R"(URL decoding failed for "******": invalid URL escape "******")"},
        GrammarCase{"a=1&Pass_Word=S%zz", "", R"(URL decoding failed for "******": invalid URL escape "******")"},
        GrammarCase{"pass%77ord[]=S%2", "", R"(URL decoding failed for "******": invalid URL escape "******")"},
        GrammarCase{"passwords=S%zz", "", R"(URL decoding failed for "S%zz": invalid URL escape "%zz")"},
        GrammarCase{"pass%zzword=S", "", R"(URL decoding failed for "pass%zzword": invalid URL escape "%zz")"},
        GrammarCase{"a=\n\t\x1b\"\\%", "", R"(URL decoding failed for "\n\t\x1b\"\\%": invalid URL escape "%")"}));

INSTANTIATE_TEST_SUITE_P(
    Names, GrammarTest,
    ::testing::Values(GrammarCase{"%20%20a=1", R"({"a":"1"})"}, GrammarCase{"+a=1", R"({"a":"1"})"},
                      GrammarCase{"%20=1", "{}"}, GrammarCase{"[a]=1", "{}"}, GrammarCase{"+[a]=1", "{}"},
                      // spaces and dots of the head become "_"
                      GrammarCase{"a+b=1", R"({"a_b":"1"})"}, GrammarCase{"a.b=1", R"({"a_b":"1"})"},
                      GrammarCase{"a+b[c+d]=1", R"({"a_b":{"c d":"1"}})"},
                      GrammarCase{"a.b[c.d]=1", R"({"a_b":{"c.d":"1"}})"},
                      // a "[" that opens no pair becomes "_" and the rest stays as it is
                      GrammarCase{"a[b=1", R"({"a_b":"1"})"}, GrammarCase{"a.b[c=1", R"({"a_b_c":"1"})"},
                      GrammarCase{"a[b.c+d=1", R"({"a_b.c d":"1"})"}, GrammarCase{"a]b=1", R"({"a]b":"1"})"},
                      // quotes trimmed from each path element
                      GrammarCase{"'a'=1", R"({"a":"1"})"}, GrammarCase{"a['b']=1", R"({"a":{"b":"1"}})"},
                      GrammarCase{"%22a%22[%22b%22]=1", R"({"a":{"b":"1"}})"}, GrammarCase{"''[]=1", "{}"},
                      // a plain name loses a quote at either end, never one inside it
                      GrammarCase{"'a=1", R"({"a":"1"})"}, GrammarCase{"a%22=1", R"({"a":"1"})"},
                      GrammarCase{"a'b=1&a'b=2", R"({"a'b":"2"})"}, GrammarCase{"''=1", R"({"":"1"})"},
                      // a password name with a whole escape decodes as any other
                      GrammarCase{"password=a%41+b&e%6Dail=", R"({"email":"","password":"aA b"})"}));

INSTANTIATE_TEST_SUITE_P(
    Paths, GrammarTest,
    ::testing::Values(GrammarCase{"a[]=1&a[]=2", R"({"a":["1","2"]})"}, GrammarCase{"a[b]=1", R"({"a":{"b":"1"}})"},
                      GrammarCase{"a[b][c]=1&a[b][d]=2", R"({"a":{"b":{"c":"1","d":"2"}}})"},
                      GrammarCase{"a[b][]=1&a[b][]=2", R"({"a":{"b":["1","2"]}})"},
                      GrammarCase{"a[][b]=1&a[][c]=2&a[][b]=3", R"({"a":[{"b":"1","c":"2"},{"b":"3"}]})"},
                      GrammarCase{"a[]=x&a[][b]=1", R"({"a":["x",{"b":"1"}]})"},
                      GrammarCase{"a[][b][c]=1", R"({"a":[{"b":{"c":"1"}}]})"},
                      // reading stops at the first "]" not followed by "["
                      GrammarCase{"a[b]c=1", R"({"a":{"b":"1"}})"}, GrammarCase{"a[b]x[c]=1", R"({"a":{"b":"1"}})"},
                      GrammarCase{"a[b]]=1", R"({"a":{"b":"1"}})"}, GrammarCase{"a[b][c=1", R"({"a":{"b":"1"}})"},
                      GrammarCase{"a[b[c]]=1", R"({"a":{"b[c":"1"}})"}, GrammarCase{"a[][]=1", R"({"a":{}})"}));

INSTANTIATE_TEST_SUITE_P(
    KindErrors, GrammarTest,
    ::testing::Values(GrammarCase{"a=1&a[]=2", "", R"(expected a list for "a", but it holds a string)"},
                      GrammarCase{"a[b]=1&a[]=2", "", R"(expected a list for "a", but it holds a map)"},
                      GrammarCase{"a=1&a[][b]=2", "", R"(expected a list for "a", but it holds a string)"},
                      GrammarCase{"a=1&a[b]=2", "", R"(expected a map for "a", but it holds a string)"},
                      GrammarCase{"a[]=1&a[b]=2", "", R"(expected a map for "a", but it holds a list)"},
                      GrammarCase{"a[x]=1&a[x][y]=2", "", R"(expected a map for "x", but it holds a string)"},
                      GrammarCase{"a[x][]=1&a[x][y]=2", "", R"(expected a map for "x", but it holds a list)"}));

TEST(GrammarDepthTest, RefusesPathsDeeperThanTheLimit) {
  std::string deep = "a";
  for (std::size_t i = 0; i < kMaxParamDepth; ++i) deep += "[b]";
  json::Object out;
  errors::ErrorPtr err = ParseParams(deep + "=1", out);
  ASSERT_NE(err, nullptr);
  EXPECT_NE(err->text().find("nested deeper than 512 levels"), std::string::npos) << err->text();

  std::string fits = "a";
  for (std::size_t i = 1; i < kMaxParamDepth; ++i) fits += "[b]";
  EXPECT_EQ(ParseParams(fits + "=1", out), nullptr);
}

TEST(GrammarTextTest, ErrorTextsQuoteControlBytesAndCutLongParts) {
  json::Object out;
  errors::ErrorPtr err = ParseParams("a=%0a%\x01", out);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), R"(URL decoding failed for "%0a%\x01": invalid URL escape "%\x01")");

  err = ParseParams("a=" + std::string(1000, 'x') + "%", out);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), "URL decoding failed for \"" + std::string(256, 'x') + "\"...: invalid URL escape \"%\"");
}

// Pairs that go in as they came (a plain name, a value without escapes) next to ones that need
// decoding, normalising or a path: the same maps and failures as each kind alone.
INSTANTIATE_TEST_SUITE_P(
    PlainPairsAmongOthers, GrammarTest,
    ::testing::Values(GrammarCase{"a=1&b%5B%5D=2&a=3", R"({"a":"3","b":["2"]})"},
                      GrammarCase{"x=1&'y'=2&z=a+b&w=%41", R"({"w":"A","x":"1","y":"2","z":"a b"})"},
                      GrammarCase{"a'=1&a=2", R"({"a":"2"})"}, GrammarCase{"a=2&a'=1", R"({"a":"1"})"},
                      GrammarCase{"n-1_x=v&N=V", R"({"N":"V","n-1_x":"v"})"},
                      GrammarCase{"a.b=1&a_b=2", R"({"a_b":"2"})"}, GrammarCase{"a_b=2&a+b=1", R"({"a_b":"1"})"},
                      GrammarCase{"a[b]=1&c=2", R"({"a":{"b":"1"},"c":"2"})"},
                      GrammarCase{"a=1&a=x%2", "", R"(URL decoding failed for "x%2": invalid URL escape "%2")"}));

}  // namespace
}  // namespace vesk::http
