/*
 * Checks how a map of configuration values becomes server settings, and how a bad value is
 * refused. The first table applies a node to fresh ServerSettings through ApplySettingsFromMap and
 * hands the result to the case's own check; the second expects an error and compares its whole
 * text. The third calls config::ToWholeNumber directly to pin the edges of number conversion. The
 * tests share no state, as each builds its own settings or result, and all three tables make their
 * number values with Num.
 */
#include <gtest/gtest.h>

#include <functional>

#include "config/convert.h"
#include "http/server/settings_apply.h"

namespace vesk::http {
namespace {

using json::Array;
using json::Object;
using json::Value;

// Timeouts and ages are held in nanoseconds, so the "1d12h" case wants 36 * kHour, which is
// 129,600,000,000,000 and far beyond 32 bits.
constexpr std::int64_t kHour = 3600 * kSecond;

struct ApplyCase {
  // Becomes part of the test's name, so it must be unique within its table and hold only letters,
  // digits and underscores, as gtest requires.
  std::string name;
  // The keys are spelled as a configuration might spell them, not always as the setting is named;
  // several cases differ from each other in nothing but that spelling and the port.
  Object node;
  // Takes the settings as const, so the table's generic lambdas deduce a const type for "auto& s"
  // and can read the outcome but not change it.
  std::function<void(const ServerSettings&)> check;
};

class Apply : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(Apply, SetsTheSettings) {
  // Starts from the defaults for each case, so a check may also rely on settings its node never
  // mentions, as the ignored-keys case does with address ":0".
  ServerSettings s;
  auto err = ApplySettingsFromMap(s, GetParam().node);
  // The streamed text is evaluated only when the assertion fails, that is when err is not null, so
  // a successful apply never dereferences the null pointer. A failure also returns here, before
  // the check looks at half-applied settings.
  ASSERT_EQ(err, nullptr) << err->text();
  GetParam().check(s);
}

// Builds a number value from its text, where a bare string literal in the tables builds a text
// value. The difference matters: readTimeout as Num("30") is 30 nanoseconds, while the text "30s"
// is 30 seconds. Keeping the digits as text also lets a case hold numbers that no int64 can, such
// as 9223372036854775808.
Value Num(const char* text) { return Value::number(text); }

// Keys match regardless of case, dashes and underscores, but an exact spelling wins: with
// "Address" as ":2" and "address" as ":1", the result is ":1". Unreadable sizes and durations are
// not errors here: "10xb" gives -1 and "soon" gives 0, so those cases still expect a null error.
// Whole numbers are stricter, as the refusal table shows.
INSTANTIATE_TEST_SUITE_P(
    Table, Apply,
    ::testing::Values(
        ApplyCase{"exact", {{"address", ":8000"}}, [](auto& s) { EXPECT_EQ(s.address, ":8000"); }},
        ApplyCase{"capitalised", {{"Address", ":8001"}}, [](auto& s) { EXPECT_EQ(s.address, ":8001"); }},
        ApplyCase{"upper", {{"ADDRESS", ":8002"}}, [](auto& s) { EXPECT_EQ(s.address, ":8002"); }},
        ApplyCase{"dashed", {{"add-ress", ":8003"}}, [](auto& s) { EXPECT_EQ(s.address, ":8003"); }},
        ApplyCase{"underscored", {{"add_ress", ":8004"}}, [](auto& s) { EXPECT_EQ(s.address, ":8004"); }},
        ApplyCase{"exact_beats_loose", {{"Address", ":2"}, {"address", ":1"}},
                  [](auto& s) { EXPECT_EQ(s.address, ":1"); }},
        ApplyCase{"bare_port_number", {{"address", Num("8000")}}, [](auto& s) { EXPECT_EQ(s.address, ":8000"); }},
        ApplyCase{"bare_port_text", {{"address", "8000"}}, [](auto& s) { EXPECT_EQ(s.address, ":8000"); }},
        ApplyCase{"host_and_port", {{"address", "127.0.0.1:80"}},
                  [](auto& s) { EXPECT_EQ(s.address, "127.0.0.1:80"); }},
        ApplyCase{"address_list", {{"address", ":8000,:8001"}}, [](auto& s) { EXPECT_EQ(s.address, ":8000,:8001"); }},
        ApplyCase{"empty_address_stays", {{"address", ""}}, [](auto& s) { EXPECT_EQ(s.address, ""); }},
        ApplyCase{"body_size_loose_with_unit", {{"client_max_body_size", "1mb"}},
                  [](auto& s) { EXPECT_EQ(s.client_max_body_size, 1048576); }},
        ApplyCase{"body_size_unknown_unit", {{"clientMaxBodySize", "10xb"}},
                  [](auto& s) { EXPECT_EQ(s.client_max_body_size, -1); }},
        ApplyCase{"body_size_too_big", {{"clientMaxBodySize", "1zb"}},
                  [](auto& s) { EXPECT_LT(s.client_max_body_size, 0); }},
        ApplyCase{"header_bytes_1k", {{"maxHeaderBytes", "1k"}}, [](auto& s) {
                    EXPECT_EQ(s.max_header_bytes, 1024);
                    // The limit in force is the configured size plus 4096 spare bytes, so "1k"
                    // allows 1024 + 4096 = 5120. A configured 0 does not mean no headers: the next
                    // but one case wants 1048576 + 4096 instead.
                    EXPECT_EQ(s.header_limit(), 1024 + 4096);
                  }},
        ApplyCase{"header_bytes_number", {{"MaxHeaderBytes", Num("2048")}},
                  [](auto& s) { EXPECT_EQ(s.max_header_bytes, 2048); }},
        ApplyCase{"header_bytes_zero", {{"maxHeaderBytes", Num("0")}},
                  [](auto& s) { EXPECT_EQ(s.header_limit(), 1048576 + 4096); }},
        ApplyCase{"form_memory", {{"form-parsing-memory", "2m"}},
                  [](auto& s) { EXPECT_EQ(s.form_parsing_memory, 2 * 1048576); }},
        ApplyCase{"read_timeout_number_is_ns", {{"readTimeout", Num("30")}},
                  [](auto& s) { EXPECT_EQ(s.read_timeout_ns, 30); }},
        ApplyCase{"read_timeout_text", {{"readTimeout", "30s"}},
                  [](auto& s) { EXPECT_EQ(s.read_timeout_ns, 30 * kSecond); }},
        ApplyCase{"read_timeout_invalid_is_zero", {{"readTimeout", "soon"}},
                  [](auto& s) { EXPECT_EQ(s.read_timeout_ns, 0); }},
        ApplyCase{"idle_timeout_day", {{"idleTimeout", "1d"}},
                  [](auto& s) { EXPECT_EQ(s.idle_timeout_ns, 24 * kHour); }},
        ApplyCase{"write_timeout", {{"write_timeout", "2.5s"}},
                  [](auto& s) { EXPECT_EQ(s.write_timeout_ns, 2500 * 1000000LL); }},
        ApplyCase{"cookie_max_age", {{"cookieMaxAge", "1d12h"}},
                  [](auto& s) { EXPECT_EQ(s.cookie_max_age_ns, 36 * kHour); }},
        ApplyCase{"keep_alive_off", {{"keepAlive", "off"}}, [](auto& s) { EXPECT_FALSE(s.keep_alive); }},
        ApplyCase{"keep_alive_zero", {{"keepAlive", Num("0")}}, [](auto& s) { EXPECT_FALSE(s.keep_alive); }},
        ApplyCase{"keep_alive_bool", {{"keepAlive", false}}, [](auto& s) { EXPECT_FALSE(s.keep_alive); }},
        ApplyCase{"access_log_yes", {{"accessLogEnabled", "yes"}}, [](auto& s) { EXPECT_TRUE(s.access_log_enabled); }},
        ApplyCase{"server_agent_empty", {{"serverAgent", ""}}, [](auto& s) { EXPECT_EQ(s.server_agent, ""); }},
        ApplyCase{"name_number", {{"name", Num("7")}}, [](auto& s) { EXPECT_EQ(s.name, "7"); }},
        ApplyCase{"rewrites", {{"rewrites", Object{{"/old", "/new"}, {"/n", Num("1")}}}}, [](auto& s) {
                    // Compares the whole map, so an extra or lost entry fails too. The number 1
                    // given for "/n" has to arrive as the text "1".
                    EXPECT_EQ(s.rewrites, (std::map<std::string, std::string>{{"/old", "/new"}, {"/n", "1"}}));
                  }},
        ApplyCase{"index_files_list", {{"indexFiles", Array{"a.html", "b.html"}}},
                  [](auto& s) { EXPECT_EQ(s.index_files, (std::vector<std::string>{"a.html", "b.html"})); }},
        ApplyCase{"index_files_one_text", {{"indexFiles", "only.html"}},
                  [](auto& s) { EXPECT_EQ(s.index_files, (std::vector<std::string>{"only.html"})); }},
        ApplyCase{"search_paths", {{"searchPaths", Array{"/srv/a", "/srv/b"}}},
                  [](auto& s) { EXPECT_EQ(s.search_paths, (std::vector<std::string>{"/srv/a", "/srv/b"})); }},
        ApplyCase{"static_paths_list", {{"staticPaths", Array{Object{{"prefix", "/s"}, {"path", "/srv"}}}}},
                  [](auto& s) {
                    // Guards the indexing below: an empty list would make static_paths[0]
                    // undefined behaviour. The return inside the assertion leaves only this
                    // lambda, which is enough because the test body does nothing after calling it.
                    ASSERT_EQ(s.static_paths.size(), 1u);
                    EXPECT_EQ(s.static_paths[0].prefix, "/s");
                    EXPECT_EQ(s.static_paths[0].path, "/srv");
                  }},
        ApplyCase{"static_paths_map", {{"staticPaths", Object{{"/s", "/srv"}}}}, [](auto& s) {
                    // The same setting written as a map: the member "/s": "/srv" becomes one entry
                    // whose prefix is the member's key.
                    ASSERT_EQ(s.static_paths.size(), 1u);
                    EXPECT_EQ(s.static_paths[0].prefix, "/s");
                  }},
        ApplyCase{"log_settings", {{"logPath", "/var/log/vesk"}, {"logLevel", "error"}}, [](auto& s) {
                    // Both keys of one node must take effect, so applying cannot stop after the
                    // first match.
                    EXPECT_EQ(s.log_path, "/var/log/vesk");
                    EXPECT_EQ(s.log_level, "error");
                  }},
        ApplyCase{"graceful_text_number", {{"gracefulShutdownTimeout", "10"}},
                  [](auto& s) { EXPECT_EQ(s.graceful_shutdown_timeout, 10); }},
        ApplyCase{"graceful_fraction_cut", {{"gracefulTimeout", Num("3.7")}},
                  [](auto& s) { EXPECT_EQ(s.graceful_timeout, 3); }},
        ApplyCase{"name_to_uri_type", {{"nameToUriType", Num("2")}}, [](auto& s) { EXPECT_EQ(s.name_to_uri_type, 2); }},
        ApplyCase{"swagger_ui_template", {{"swagger-ui-template", "<html/>"}},
                  [](auto& s) { EXPECT_EQ(s.swagger_ui_template, "<html/>"); }},
        ApplyCase{"unknown_and_logger_keys_ignored",
                  {{"nonsense", Array{}}, {"logger", Object{{"level", "error"}}}, {"default", Object{}}},
                  [](auto& s) { EXPECT_EQ(s.address, ":0"); }},
        ApplyCase{"empty_node_keeps_defaults", {}, [](auto& s) {
                    // Untouched settings to compare with, used for the index file list so that its
                    // default need not be repeated here. The other expectations are written out as
                    // values, so changing one of those defaults means changing this case as well.
                    ServerSettings d;
                    EXPECT_EQ(s.name, "default");
                    EXPECT_EQ(s.address, ":0");
                    EXPECT_EQ(s.read_timeout_ns, 60 * kSecond);
                    EXPECT_EQ(s.idle_timeout_ns, 60 * kSecond);
                    // Unlike the read and idle timeouts, which default to 60 seconds, the write
                    // timeout starts at 0.
                    EXPECT_EQ(s.write_timeout_ns, 0);
                    EXPECT_EQ(s.max_header_bytes, 10240);
                    EXPECT_EQ(s.client_max_body_size, 8 * 1048576);
                    EXPECT_TRUE(s.keep_alive);
                    EXPECT_TRUE(s.dump_router_map);
                    EXPECT_EQ(s.graceful_shutdown_timeout, 5);
                    EXPECT_EQ(s.index_files, d.index_files);
                  }}),
    [](const auto& param_info) { return param_info.param.name; });

struct RefusalCase {
  std::string name;
  Object node;
  // The complete error text, not a fragment, so rewording a message means updating every case that
  // quotes it.
  std::string want;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// The message gives the key as the node spelled it and then the setting's own name. For
// "max_header_bytes" it therefore reads key "max_header_bytes", server setting "maxHeaderBytes",
// which lets a user find the entry in their own file.
TEST_P(Refusal, NamesTheKeyTheSettingAndTheReason) {
  ServerSettings s;
  auto err = ApplySettingsFromMap(s, GetParam().node);
  // Must stop the test on a null error, because the next line calls text() on it.
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), GetParam().want);
}

// Most refusals come from a value of the wrong kind, such as a list where a size is wanted. Others
// come from range: the graceful timeouts accept 0 to 255, so 300 and -1 are both refused. For
// nested values the reason also says where the fault sits, with "member "/a":" for a map and "a
// list item:" for a list.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusal,
    ::testing::Values(
        RefusalCase{"list_for_whole_number",
                    {{"gracefulShutdownTimeout", Array{Num("1")}}},
                    "invalid value of key \"gracefulShutdownTimeout\" for server setting \"gracefulShutdownTimeout\": "
                    "a list cannot be converted to a whole number"},
        RefusalCase{"text_for_whole_number",
                    {{"name_to_uri_type", "two"}},
                    "invalid value of key \"name_to_uri_type\" for server setting \"nameToUriType\": "
                    "\"two\" is not a whole number within 64 bits"},
        RefusalCase{"out_of_range_seconds",
                    {{"gracefulTimeout", Num("300")}},
                    "invalid value of key \"gracefulTimeout\" for server setting \"gracefulTimeout\": "
                    "300 is outside 0 to 255"},
        RefusalCase{"negative_seconds",
                    {{"gracefulShutdownTimeout", Num("-1")}},
                    "invalid value of key \"gracefulShutdownTimeout\" for server setting \"gracefulShutdownTimeout\": "
                    "-1 is outside 0 to 255"},
        RefusalCase{"list_for_size",
                    {{"max_header_bytes", Array{"1k"}}},
                    "invalid value of key \"max_header_bytes\" for server setting \"maxHeaderBytes\": "
                    "a list cannot be converted to a size"},
        RefusalCase{"map_for_duration",
                    {{"readTimeout", Object{{"s", Num("1")}}}},
                    "invalid value of key \"readTimeout\" for server setting \"readTimeout\": "
                    "a map cannot be converted to a duration"},
        RefusalCase{"list_for_text",
                    {{"address", Array{":1", ":2"}}},
                    "invalid value of key \"address\" for server setting \"address\": "
                    "a list cannot be converted to a text"},
        RefusalCase{"list_for_boolean",
                    {{"keepAlive", Array{}}},
                    "invalid value of key \"keepAlive\" for server setting \"keepAlive\": "
                    "a list cannot be converted to a boolean"},
        RefusalCase{"text_for_map",
                    {{"rewrites", "/a"}},
                    "invalid value of key \"rewrites\" for server setting \"rewrites\": "
                    "a text cannot be converted to a map of texts"},
        RefusalCase{"nested_map_value",
                    {{"rewrites", Object{{"/a", Object{}}}}},
                    "invalid value of key \"rewrites\" for server setting \"rewrites\": "
                    "member \"/a\": a map cannot be converted to a text"},
        RefusalCase{"map_for_list",
                    {{"indexFiles", Object{}}},
                    "invalid value of key \"indexFiles\" for server setting \"indexFiles\": "
                    "a map cannot be converted to a list of texts"},
        RefusalCase{"nested_list_item",
                    {{"searchPaths", Array{Array{}}}},
                    "invalid value of key \"searchPaths\" for server setting \"searchPaths\": "
                    "a list item: a list cannot be converted to a text"},
        RefusalCase{"static_paths_scalar",
                    {{"staticPaths", Num("5")}},
                    "invalid value of key \"staticPaths\" for server setting \"staticPaths\": "
                    "expected a list of {prefix, path} maps"},
        RefusalCase{"static_paths_item",
                    {{"staticPaths", Array{"/s"}}},
                    "invalid value of key \"staticPaths\" for server setting \"staticPaths\": "
                    "each item must be a map with \"prefix\" and \"path\""}),
    [](const auto& param_info) { return param_info.param.name; });

struct WholeCase {
  Value value;
  std::optional<std::int64_t> want;  // nullopt: refused
};

class WholeNumbers : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeNumbers, Convert) {
  // A start value that no case wants, so a conversion that reports success without writing its
  // result fails the comparison instead of passing for a 0.
  std::int64_t got = -12345;
  auto err = config::ToWholeNumber(GetParam().value, got);
  if (GetParam().want) {
    // Returns before comparing when the conversion was refused; the error's text is read only in
    // that case, when err is not null.
    ASSERT_EQ(err, nullptr) << err->text();
    EXPECT_EQ(got, *GetParam().want);
  } else {
    // On a refusal only the error counts, and the value left in got is not checked. It is printed
    // when a bad input is accepted, to show what it was turned into.
    EXPECT_NE(err, nullptr) << got;
  }
}

// Fractions are cut, not rounded, so 3.9 gives 3, while 1.5e3 is worked out to 1500. The range
// ends exactly at the int64 maximum: 9223372036854775807 is taken and the next number is refused,
// not wrapped or clamped. Text is read as decimal, with a leading plus and outer spaces allowed,
// so " 12 " gives 12 but "0x10" is refused. No name generator is passed, so gtest numbers these
// cases by position, and inserting one renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, WholeNumbers,
    ::testing::Values(WholeCase{Num("42"), 42}, WholeCase{Num("-7"), -7}, WholeCase{Num("3.9"), 3},
                      WholeCase{Num("1.5e3"), 1500}, WholeCase{Value("+5"), 5}, WholeCase{Value(" 12 "), 12},
                      WholeCase{Value(""), 0}, WholeCase{Value(), 0}, WholeCase{Value(true), 1},
                      WholeCase{Value(false), 0}, WholeCase{Num("9223372036854775807"), INT64_MAX},
                      WholeCase{Num("9223372036854775808"), std::nullopt}, WholeCase{Num("1e300"), std::nullopt},
                      WholeCase{Num("nan"), std::nullopt}, WholeCase{Value("0x10"), std::nullopt},
                      WholeCase{Value("ten"), std::nullopt}, WholeCase{Value(Array{}), std::nullopt},
                      WholeCase{Value(Object{}), std::nullopt}));

}  // namespace
}  // namespace vesk::http
