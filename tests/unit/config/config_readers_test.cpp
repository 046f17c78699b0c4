/*
 * Checks the way from configuration text to a value tree, and on to the server and authentication
 * settings. The fixture files describe one configuration in several formats, so they are compared
 * with one expected tree, with scalars turned to text for the formats that have no types. Tables
 * then fix single scalars and the error messages. The last group feeds in deep nesting, alias
 * bombs, damaged files and binary data, where the readers must return an error or a tree and stay
 * within their limits.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "config/auth_settings.h"
#include "config/load.h"
#include "config/nodes.h"
#include "config/readers.h"
#include "http/server/settings_apply.h"
#include "json/writer.h"
#include "support/config_fixtures.h"
#include "support/temp_dir.h"

namespace vesk::json {
// Readable values in failure messages.
void PrintTo(const Value& v, std::ostream* os) { *os << to_json(v); }
}  // namespace vesk::json

namespace vesk::config {
namespace {

using json::Array;
using json::Object;
using json::Value;
using testing::FixturePath;
using testing::ReadFixture;

// Builds a number from its literal text, so that a table can state spellings such as 1E+2, -0 or
// an integer of 30 digits, which a C++ numeric type would not keep.
Value Num(const char* text) { return Value::number(text); }

// A failure is recorded with the path, but the function still returns, so a broken fixture usually
// shows up a second time as a tree that differs.
Value Load(const std::string& path) {
  Value tree;
  auto err = LoadFile(path, tree);
  EXPECT_EQ(err, nullptr) << path << ": " << (err ? err->text() : "");
  return tree;
}

Value Parse(std::string_view content, std::string_view extension) {
  Value tree;
  auto err = ParseContent(content, extension, tree);
  EXPECT_EQ(err, nullptr) << content << ": " << (err ? err->text() : "");
  return tree;
}

// The placeholder for success turns an input that parses against expectation into an ordinary text
// mismatch, instead of a null dereference.
std::string ParseError(std::string_view content, std::string_view extension) {
  Value tree;
  auto err = ParseContent(content, extension, tree);
  return err ? err->text() : "(no error)";
}

// Every scalar as its text: what the text-only formats (INI, properties, XML) hold.
Value Textual(const Value& v) {
  // Recurses through maps and lists and keeps their shape, changing just the leaves: Num("10")
  // becomes the text "10".
  if (v.is_object()) {
    Object o;
    for (const auto& [k, child] : v.as_object()) o[k] = Textual(child);
    return o;
  }
  if (v.is_array()) {
    Array a;
    for (const auto& child : v.as_array()) a.push_back(Textual(child));
    return a;
  }
  return Value(v.to_text());
}

// The tree that every fixture describes, with the scalar kinds of the typed formats.
Value FixtureTree() {
  // The timeouts and sizes with a unit are text even in the typed formats; gracefulShutdownTimeout
  // is the one number and the flags are booleans. A change to this tree has to be made in all
  // seven fixture files as well, since the tests below compare each of them with it.
  return Object{
      {"server", Object{{"address", ":8000"},
                        {"readTimeout", "30s"},
                        {"keepAlive", false},
                        {"maxHeaderBytes", "1k"},
                        {"clientMaxBodySize", "1mb"},
                        {"gracefulShutdownTimeout", Num("10")},
                        {"dumpRouterMap", false},
                        {"serverAgent", "vesk-test"},
                        {"logger", Object{{"level", "error"}, {"stdout", false}}}}},
      {"auth", Object{{"database", "users.db"}}},
  };
}

TEST(Fixtures, TypedFormatsGiveTheSameTree) {
  // The name "config" has no extension, so its format must be recognized from the content.
  for (const char* name : {"config.yaml", "config.toml", "config.json", "config"}) {
    EXPECT_EQ(Load(FixturePath(name)), FixtureTree()) << name;
  }
}

TEST(Fixtures, TextFormatsGiveTheSameTreeWithTextScalars) {
  for (const char* name : {"config.ini", "config.properties", "config.xml"}) {
    EXPECT_EQ(Load(FixturePath(name)), Textual(FixtureTree())) << name;
  }
}

TEST(Fixtures, EveryFormatSetsTheSameServerSettings) {
  for (const char* name :
       {"config.yaml", "config.toml", "config.json", "config.ini", "config.properties", "config.xml", "config"}) {
    // Adds the file name to any failure in this round of the loop, including the ones whose own
    // message would not tell which fixture was read.
    SCOPED_TRACE(name);
    Value tree = Load(FixturePath(name));
    ServerNodes nodes = FindServerNodes(tree);
    ASSERT_NE(nodes.settings, nullptr);
    ASSERT_NE(nodes.logger, nullptr);
    http::ServerSettings s;
    // From the text formats the flags and numbers arrive as text, so this also checks their
    // conversion: keepAlive must end up false whether the tree holds a boolean or a word.
    ASSERT_EQ(http::ApplySettingsFromMap(s, *nodes.settings), nullptr);
    EXPECT_EQ(s.address, ":8000");
    EXPECT_EQ(s.read_timeout_ns, 30 * http::kSecond);
    EXPECT_FALSE(s.keep_alive);
    // The suffixes count in powers of 1024: "1k" gives 1024 and "1mb" gives 1024 * 1024 = 1048576.
    EXPECT_EQ(s.max_header_bytes, 1024);
    EXPECT_EQ(s.client_max_body_size, 1048576);
    // Unlike the read timeout, which is scaled to nanoseconds, this value keeps the plain 10 of
    // the file.
    EXPECT_EQ(s.graceful_shutdown_timeout, 10);
    EXPECT_FALSE(s.dump_router_map);
    EXPECT_EQ(s.server_agent, "vesk-test");
    EXPECT_EQ(nodes.logger->at("level").to_text(), "error");
    AuthSettings auth;
    ASSERT_EQ(ReadAuthSettings(tree, auth), nullptr);
    EXPECT_EQ(auth.database, "users.db");
  }
}

struct ScalarCase {
  std::string name;
  std::string extension;
  std::string content;
  // The whole expected tree, not just one scalar. It is compared as a unit, so an extra or missing
  // key fails the row too.
  Value want;
};

class Scalars : public ::testing::TestWithParam<ScalarCase> {};

TEST_P(Scalars, BecomeTheirTreeValues) { EXPECT_EQ(Parse(GetParam().content, GetParam().extension), GetParam().want); }

// In yaml_merge the map c takes x: 1 from the alias, while its own y: 3 beats the merged 2.
// Hexadecimal 0x1F is 16 + 15 = 31 and octal 0o17 is 8 + 7 = 15. Repeated XML elements turn into a
// list, and an element with both an attribute and text keeps the text under "#text". In the
// properties row a backslash at the line end joins the next line without its indentation, and an
// escaped blank stays part of the key, giving "g h".
INSTANTIATE_TEST_SUITE_P(
    Table, Scalars,
    ::testing::Values(
        ScalarCase{"yaml_number", "yaml", "a: 8000", Object{{"a", Num("8000")}}},
        ScalarCase{"yaml_quoted_number", "yaml", "a: \"8000\"", Object{{"a", "8000"}}},
        ScalarCase{"yaml_bool", "yaml", "a: true\nb: False", Object{{"a", true}, {"b", false}}},
        ScalarCase{"yaml_yes_is_text", "yaml", "a: yes", Object{{"a", "yes"}}},
        ScalarCase{"yaml_null", "yaml", "a:\nb: ~\nc: null", Object{{"a", Value()}, {"b", Value()}, {"c", Value()}}},
        ScalarCase{"yaml_hex_octal", "yaml", "a: 0x1F\nb: 0o17", Object{{"a", Num("31")}, {"b", Num("15")}}},
        ScalarCase{"yaml_signs", "yaml", "a: +5\nb: -5", Object{{"a", Num("5")}, {"b", Num("-5")}}},
        ScalarCase{
            "yaml_floats", "yaml", "a: 2.5\nb: 1.5e3\nc: .inf\nd: -.inf\ne: .nan",
            Object{{"a", Num("2.5")}, {"b", Num("1.5e3")}, {"c", Num("inf")}, {"d", Num("-inf")}, {"e", Num("nan")}}},
        ScalarCase{"yaml_tags", "yaml", "a: !!str 5\nb: !!int \"7\"", Object{{"a", "5"}, {"b", Num("7")}}},
        ScalarCase{"yaml_text", "yaml", "a: :8000\nb: 1.2.3\nc: 2024-01-02",
                   Object{{"a", ":8000"}, {"b", "1.2.3"}, {"c", "2024-01-02"}}},
        ScalarCase{"yaml_list", "yaml", "a: [x, 1]", Object{{"a", Array{"x", Num("1")}}}},
        ScalarCase{"yaml_merge", "yaml", "base: &b {x: 1, y: 2}\nc:\n  <<: *b\n  y: 3",
                   Object{{"base", Object{{"x", Num("1")}, {"y", Num("2")}}},
                          {"c", Object{{"x", Num("1")}, {"y", Num("3")}}}}},
        ScalarCase{"toml_values", "toml", "a = 1\nb = 2.5\nc = 1e3\nd = 0x1F\ne = true\nf = \"t\"\ng = [1, \"x\"]",
                   Object{{"a", Num("1")},
                          {"b", Num("2.5")},
                          {"c", Num("1000")},
                          {"d", Num("31")},
                          {"e", true},
                          {"f", "t"},
                          {"g", Array{Num("1"), "x"}}}},
        ScalarCase{"toml_dates", "toml", "a = 1979-05-27\nb = 07:32:00\nc = 1979-05-27T07:32:00Z",
                   Object{{"a", "1979-05-27"}, {"b", "07:32:00"}, {"c", "1979-05-27T07:32:00Z"}}},
        ScalarCase{"toml_inf", "toml", "a = inf\nb = -inf\nc = nan",
                   Object{{"a", Num("inf")}, {"b", Num("-inf")}, {"c", Num("nan")}}},
        ScalarCase{"json_literals", "json",
                   "{\"a\": 12.50, \"b\": 123456789012345678901234567890, \"c\": -0, \"d\": null, "
                   "\"e\": [true], \"f\": 1E+2}",
                   Object{{"a", Num("12.50")},
                          {"b", Num("123456789012345678901234567890")},
                          {"c", Num("-0")},
                          {"d", Value()},
                          {"e", Array{true}},
                          {"f", Num("1E+2")}}},
        ScalarCase{"json_repeated_key", "json", "{\"a\": 1, \"a\": 2}", Object{{"a", Num("2")}}},
        ScalarCase{"xml_shapes", "xml",
                   "<c><a>1</a><list>x</list><list>y</list><e/><m k=\"v\">t</m><n><i>1</i></n></c>",
                   Object{{"a", "1"},
                          {"list", Array{"x", "y"}},
                          {"e", ""},
                          {"m", Object{{"k", "v"}, {"#text", "t"}}},
                          {"n", Object{{"i", "1"}}}}},
        ScalarCase{"xml_root_attributes", "xml", "<config mode=\"x\"><a> spaced </a></config>",
                   Object{{"mode", "x"}, {"a", "spaced"}}},
        ScalarCase{"xml_cdata", "xml", "<c><a><![CDATA[<b>]]></a></c>", Object{{"a", "<b>"}}},
        ScalarCase{"ini_shapes", "ini",
                   "top = 1\n# comment\n; comment\n[server]\naddress = :8000\nname = \"quoted\"\nempty =\n"
                   "[server.default]\nx.y = 'z'\n[other]\n",
                   Object{{"top", "1"},
                          {"server", Object{{"address", ":8000"},
                                            {"name", "quoted"},
                                            {"empty", ""},
                                            {"default", Object{{"x", Object{{"y", "z"}}}}}}},
                          {"other", Object{}}}},
        ScalarCase{"ini_crlf", "ini", "[s]\r\na = b\r\n", Object{{"s", Object{{"a", "b"}}}}},
        ScalarCase{"properties_shapes", "properties",
                   "# comment\n! comment\na.b = 1\na.c: two\nd three\ne=\\u00e9\\t\\=x\nf = long \\\n    line\n"
                   "g\\ h = i\n",
                   Object{{"a", Object{{"b", "1"}, {"c", "two"}}},
                          {"d", "three"},
                          {"e", "\xC3\xA9\t=x"},
                          {"f", "long line"},
                          {"g h", "i"}}}),
    [](const auto& param_info) { return param_info.param.name; });

// A mark left in place would end up in the first key or make the JSON invalid. Content made of
// nothing but the mark must count as empty.
TEST(ParseContent, SkipsTheByteOrderMark) {
  EXPECT_EQ(Parse("\xEF\xBB\xBF{\"a\": 1}", "json"), (Object{{"a", Num("1")}}));
  // The literal is split on purpose: a hex escape takes in all hex digits that follow, so an "a"
  // directly after \xBF would become part of the escape.
  EXPECT_EQ(Parse("\xEF\xBB\xBF"
                  "a: 1",
                  ""),
            (Object{{"a", Num("1")}}));
  EXPECT_EQ(Parse("\xEF\xBB\xBF", "yaml"), Object{});
}

// Blank content must give an empty map before any format rules apply: an empty text is not valid
// JSON, and with the extensions "" and "conf" there would be nothing to recognize a format by. A
// null root and content made of comments end the same way.
TEST(ParseContent, EmptyContentIsAnEmptyTree) {
  for (const char* ext : {"json", "yaml", "toml", "ini", "xml", "properties", "", "conf"}) {
    EXPECT_EQ(Parse("", ext), Object{}) << ext;
    EXPECT_EQ(Parse(" \n\t\r\n", ext), Object{}) << ext;
  }
  EXPECT_EQ(Parse("# only a comment\n", "yaml"), Object{});
  EXPECT_EQ(Parse("null", "json"), Object{});
  EXPECT_EQ(Parse("<!-- nothing -->", "xml"), Object{});
}

// The three texts are recognized as YAML, TOML and JSON in turn. The quotes matter in the second
// one, because they make the value valid TOML; they must not show up in the tree.
TEST(ParseContent, OtherExtensionsAreRecognisedByContent) {
  EXPECT_EQ(Parse("server:\n  address: :8000\n", ""), (Object{{"server", Object{{"address", ":8000"}}}}));
  EXPECT_EQ(Parse("[server]\naddress = \":8000\"\n", "conf"), (Object{{"server", Object{{"address", ":8000"}}}}));
  EXPECT_EQ(Parse("{\"a\": [1]}", "cfg"), (Object{{"a", Array{Num("1")}}}));
}

struct FailureCase {
  std::string name;
  std::string extension;
  std::string content;
  std::string want;  // the whole message, or its start when it ends in "..."
};

class Failures : public ::testing::TestWithParam<FailureCase> {};

// A message is compared in full unless the expected text ends in three dots, which keeps wording
// that a row does not care about out of the test.
TEST_P(Failures, HaveClearMessages) {
  std::string got = ParseError(GetParam().content, GetParam().extension);
  const std::string& want = GetParam().want;
  if (want.size() > 3 && want.compare(want.size() - 3, 3, "...") == 0) {
    EXPECT_EQ(got.substr(0, want.size() - 3), want.substr(0, want.size() - 3)) << got;
  } else {
    EXPECT_EQ(got, want);
  }
}

// Lines and columns count from 1, offsets from 0: in {"a": } the closing brace is at offset 6. A
// root that is neither a map nor empty gives the same "json decoding failed" message for YAML and
// XML as for JSON. The unsupported type is reported as "" even when the extension was "conf". A
// name can hold a value or further keys but not both, and the INI rows check that clash in either
// order.
INSTANTIATE_TEST_SUITE_P(
    Table, Failures,
    ::testing::Values(
        FailureCase{"unrecognised", "", "just some words", "unsupported type \"\" for loading"},
        FailureCase{"unrecognised_conf", "conf", "@@@", "unsupported type \"\" for loading"},
        FailureCase{"bare_text_yaml", "yaml", "hello", "json decoding failed for content: hello"},
        FailureCase{"bare_number_json", "json", "42", "json decoding failed for content: 42"},
        FailureCase{"bare_text_recognised", "", "\"text\"", "json decoding failed for content: \"text\""},
        FailureCase{"list_root", "json", "[1, 2]", "json decoding failed for content: [1, 2]"},
        FailureCase{"xml_text_root", "xml", "<c>hello</c>", "json decoding failed for content: <c>hello</c>"},
        FailureCase{"json_syntax", "json", "{\"a\": }", "json: Invalid value. (at offset 6)"},
        FailureCase{"json_bad_utf8", "json", "{\"a\": \"\xFF\"}", "json: Invalid encoding in string. ..."},
        FailureCase{"yaml_syntax", "yaml", "a: [1, 2", "yaml: line 1, column 1: end of sequence flow not found"},
        FailureCase{"yaml_complex_key", "yaml", "? [a, b]\n: c\n",
                    "yaml: line 1, column 3: a map key must be a scalar"},
        FailureCase{"yaml_bad_merge", "yaml", "a:\n  <<: 5\n", "yaml: line 2, column 7: a merge key (<<) needs ..."},
        FailureCase{"toml_syntax", "toml", "a = \n", "toml: line 1, column 5: ..."},
        FailureCase{"toml_duplicate", "toml", "a = 1\na = 2\n", "toml: line 2, ..."},
        FailureCase{"xml_syntax", "xml", "<a><b></a>", "xml: Start-end tags mismatch (at offset 8)"},
        FailureCase{"ini_no_equals", "ini", "[s]\njust words\n",
                    "ini: line 2: expected \"key = value\", \"[section]\" or a comment"},
        FailureCase{"ini_open_section", "ini", "[s\n", "ini: line 1: a section header must end with ']'"},
        FailureCase{"ini_empty_key", "ini", " = 1\n", "ini: line 1: key: empty name part in \"\""},
        FailureCase{"ini_empty_part", "ini", "a..b = 1\n", "ini: line 1: key: empty name part in \"a..b\""},
        FailureCase{"ini_value_then_keys", "ini", "a = 1\n[a]\n",
                    "ini: line 2: \"a\" already holds a value, so it cannot also hold keys"},
        FailureCase{"ini_keys_then_value", "ini", "a.b = 1\na = 2\n",
                    "ini: line 2: \"a\" already holds keys, so it cannot also hold a value"},
        FailureCase{"properties_conflict", "properties", "a=1\na.b=2\n",
                    "properties: line 2: \"a\" already holds a value, so it cannot also hold keys"},
        FailureCase{"properties_empty_key", "properties", "=1\n", "properties: line 1: empty key"},
        FailureCase{"properties_bad_escape", "properties", "a=\\uZZ\n",
                    "properties: line 1: malformed \\u escape in the value"}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(LoadFile, FailuresNameTheFile) {
  testing::TempDir dir;
  std::string path = dir.Write("config.yaml", "a: [1, 2").string();
  Value tree;
  auto err = LoadFile(path, tree);
  ASSERT_NE(err, nullptr);
  // Stops before the column number, so the test pins the file name, the format and the line but
  // not the exact column.
  std::string want = "load config file \"" + path + "\" failed: yaml: line 1, column ";
  EXPECT_EQ(err->text().substr(0, want.size()), want) << err->text();

  // With an extension outside the known ones and content that matches no format, the error comes
  // from recognition and must still be wrapped with the path.
  std::string odd = dir.Write("config.conf", "nothing to see").string();
  err = LoadFile(odd, tree);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), "load config file \"" + odd + "\" failed: unsupported type \"\" for loading");
}

TEST(LoadFile, AFileThatCannotBeReadIsEmpty) {
  testing::TempDir dir;
  // A directory opens but reads nothing, as a file without read permission would (tests may run as root).
  std::string path = dir.Mkdir("config.yaml").string();
  // Starts with a text value, so the test can tell that LoadFile replaces the tree with an empty
  // map and does not just leave it alone.
  Value tree = Value("unchanged");
  EXPECT_EQ(LoadFile(path, tree), nullptr);
  EXPECT_EQ(tree, Object{});
  EXPECT_EQ(LoadFile(dir.str() + "/missing.json", tree), nullptr);
  EXPECT_EQ(tree, Object{});
}

// Nesting that would exhaust the stack in a recursive reader is refused with an error.
TEST(HostileInput, DeepNestingIsRefused) {
  // Far more levels than a reader with one stack frame per level could be expected to survive.
  const std::size_t depth = 100000;
  struct Deep {
    std::string extension, content;
  };
  // The formats without brackets nest through dotted names: a loop count of 3 would give
  // "a.a.a.a", one map inside the other. The second YAML row never closes its braces, so it is
  // invalid anyway; what counts there is that the error is reached without running out of stack.
  // The lambdas are called at once and just build the strings.
  std::vector<Deep> cases = {
      {"json", std::string(depth, '[') + std::string(depth, ']')},
      {"json",
       [&] {
         std::string s;
         for (std::size_t i = 0; i < depth; ++i) s += "{\"a\":";
         return s + "1" + std::string(depth, '}');
       }()},
      {"yaml", std::string(depth, '[') + std::string(depth, ']')},
      {"yaml", "a: " + std::string(depth, '{')},
      {"toml", "a = " + std::string(depth, '[') + std::string(depth, ']')},
      {"toml",
       [&] {
         std::string s = "a";
         for (std::size_t i = 0; i < depth; ++i) s += ".a";
         return s + " = 1";
       }()},
      {"xml",
       [&] {
         std::string s;
         for (std::size_t i = 0; i < depth; ++i) s += "<a>";
         for (std::size_t i = 0; i < depth; ++i) s += "</a>";
         return s;
       }()},
      {"ini",
       [&] {
         std::string s = "[a";
         for (std::size_t i = 0; i < depth; ++i) s += ".a";
         return s + "]\nk = v\n";
       }()},
      {"properties",
       [&] {
         std::string s = "a";
         for (std::size_t i = 0; i < depth; ++i) s += ".a";
         return s + " = v\n";
       }()},
  };
  for (const auto& c : cases) {
    Value tree;
    auto err = ParseContent(c.content, c.extension, tree);
    // Leaves the test at the first input that is accepted, because the next line needs an error to
    // read.
    ASSERT_NE(err, nullptr) << c.extension;
    EXPECT_FALSE(err->text().empty());
  }
}

// The list a holds 10 scalars and each of the nine lists b to j holds ten aliases of the one
// before, so b stands for 100 values and j for 10 to the power of 10. The text itself stays under
// a kilobyte, so a limit on the input size would not catch it; the expanded values have to be
// counted.
TEST(HostileInput, YamlAliasesCannotExplode) {
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  char prev = 'a';
  // Both letters move together, so prev is the list just before name: the first round writes "b:
  // &b [*a, *a, ...]".
  for (char name = 'b'; name <= 'j'; ++name, ++prev) {
    bomb += std::string(1, name) + ": &" + name + " [";
    for (int i = 0; i < 10; ++i) bomb += std::string(i ? ", *" : "*") + prev;
    bomb += "]\n";
  }
  EXPECT_EQ(ParseError(bomb, "yaml"), "yaml: aliases expand into too many values");

  // An alias inside its own anchor would expand without end, so it needs a check of its own and
  // has its own message.
  std::string self = ParseError("a: &x [1, *x]\n", "yaml");
  EXPECT_NE(self.find("an alias that contains itself"), std::string::npos) << self;
}

// Every prefix and a byte-flipped copy of each fixture, read as every format: an error or a tree,
// never a crash (the sanitizer builds check memory use too).
TEST(HostileInput, DamagedFixturesNeverCrash) {
  std::vector<std::string> extensions = {"json", "yaml", "toml", "ini", "xml", "properties", ""};
  for (const char* name :
       {"config.yaml", "config.toml", "config.json", "config.ini", "config.properties", "config.xml"}) {
    std::string content = ReadFixture(name);
    // An empty fixture would make the modulo below divide by zero.
    ASSERT_FALSE(content.empty()) << name;
    // Prefix lengths rise in steps of 7, starting with the empty prefix. The same counter picks
    // the byte to flip, so the damage moves through the file.
    for (std::size_t cut = 0; cut <= content.size(); cut += 7) {
      std::string damaged = content.substr(0, cut);
      std::string flipped = content;
      // When the size is a multiple of 7, cut reaches the size itself; the modulo then wraps to
      // byte 0 instead of writing past the last character. The mask is not zero, so the byte is
      // sure to change.
      flipped[cut % content.size()] ^= 0x5A;
      for (const auto& ext : extensions) {
        Value tree;
        auto err1 = ParseContent(damaged, ext, tree);
        auto err2 = ParseContent(flipped, ext, tree);
        // Either outcome is fine, since a shortened or altered file may still be valid. An error
        // must at least carry a message.
        if (err1) {
          EXPECT_FALSE(err1->text().empty());
        }
        if (err2) {
          EXPECT_FALSE(err2->text().empty());
        }
      }
    }
  }
}

TEST(HostileInput, NulBytesAndBinaryAreHandled) {
  // The length is given because a plain C string would end at the leading NUL. Eight bytes are
  // written out, so a length of 9 takes in the literal's terminating NUL too and the data has a
  // zero byte at both ends.
  std::string binary("\0\x01\x02\xFF\xFE{[<", 9);
  for (const char* ext : {"json", "yaml", "toml", "ini", "xml", "properties", ""}) {
    Value tree;
    auto err = ParseContent(binary, ext, tree);
    if (err) {
      EXPECT_FALSE(err->text().empty()) << ext;
    }
  }
}

}  // namespace
}  // namespace vesk::config
