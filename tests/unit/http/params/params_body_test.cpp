/*
 * Checks how a request body is turned into a map of parameters, with the format told from the
 * content. The table cases go through one parameterised test that hands the body and the multipart
 * flag to ReadBodyMap and compares the result as JSON text. Their three tables cover JSON, XML and
 * the name=value grammar, which also receives bodies that fail as JSON or XML. The remaining tests
 * call the JSON and XML decoders directly, because an empty map from ReadBodyMap does not tell a
 * refused body from an empty one.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/params/body_json.h"
#include "http/params/body_map.h"
#include "http/params/body_xml.h"
#include "http/params/grammar.h"
#include "json/writer.h"

namespace vesk::http {
namespace {

struct BodyCase {
  std::string name;
  std::string body;
  std::string map;  // the body map as compact JSON
  // Set, it keeps the body from the grammar, so "email=a" gives an empty map, while a JSON object
  // is still read.
  bool multipart = false;
};

class BodyMapTest : public ::testing::TestWithParam<BodyCase> {};

TEST_P(BodyMapTest, RecognisesByContent) {
  EXPECT_EQ(json::to_json(json::Value(ReadBodyMap(GetParam().body, GetParam().multipart))), GetParam().map);
}

// GoogleTest accepts only letters, digits and underscores here, and a name may occur once per
// table.
std::string case_name(const ::testing::TestParamInfo<BodyCase>& param_info) { return param_info.param.name; }

// NulInside passes its length, 7 + 1 + 7 = 15, because a plain literal would end at the NUL and
// leave a valid object. BrokenWithEquals is split at its "=", so the braces stay in the name
// "{email" and the value "a}".
INSTANTIATE_TEST_SUITE_P(
    Json, BodyMapTest,
    ::testing::Values(
        BodyCase{"Object", R"({"email":"a","password":"b"})", R"({"email":"a","password":"b"})"},
        BodyCase{"NumbersKeepTheirText", " {\"email\":12.50,\"big\":123456789012345678901234567890,\"e\":-1E+2}\n",
                 R"({"big":123456789012345678901234567890,"e":-1E+2,"email":12.50})"},
        BodyCase{"TrueAndNull", R"({"email":true,"password":null})", R"({"email":true,"password":null})"},
        BodyCase{"Nested", R"({"a":{"b":[1,"x",{"c":false}]}})", R"({"a":{"b":[1,"x",{"c":false}]}})"},
        BodyCase{"DuplicateLastWins", R"({"a":1,"a":2})", R"({"a":2})"}, BodyCase{"EmptyObjectStops", "{}", "{}"},
        BodyCase{"EscapedText", R"({"a":"\u00e9\n\"q\""})", "{\"a\":\"\xc3\xa9\\n\\\"q\\\"\"}"},
        // malformed JSON falls to the grammar, which finds nothing without "="
        BodyCase{"BrokenNoEquals", R"({"email":"a",})", "{}"}, BodyCase{"BrokenUnclosed", R"({"email":"a"} })", "{}"},
        BodyCase{"TwoObjects", R"({"a":1}{"b":2})", "{}"},
        BodyCase{"NulInside", std::string("{\"a\":1}\0{\"b\":2}", 15), "{}"},
        BodyCase{"BrokenWithEquals", "{email=a}", R"({"{email":"a}"})"},
        // a JSON array is not read as JSON at all
        BodyCase{"Array", R"(["a","b"])", "{}"}, BodyCase{"ArrayOfObjects", R"([{"email":"a"}])", "{}"},
        // multipart bodies still count as JSON when they look like it
        BodyCase{"JsonDespiteMultipart", R"({"a":"b"})", R"({"a":"b"})", true}),
    case_name);

// The root's own name and attributes are dropped and its children become the keys; a repeated
// child becomes a list. PrologOnly has no root, so the grammar splits it at the first "=" and
// turns the space in the name into "_".
INSTANTIATE_TEST_SUITE_P(
    Xml, BodyMapTest,
    ::testing::Values(
        BodyCase{"Root", "<req><email>a</email><password>b</password></req>", R"({"email":"a","password":"b"})"},
        BodyCase{"Prolog", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<req>\n  <email>a</email>\n</req>\n",
                 R"({"email":"a"})"},
        BodyCase{"PrologAnyCase", "<?XML version=\"1.0\"?><req><email>a</email></req>", R"({"email":"a"})"},
        BodyCase{"PrologWithTrailingText", "<?xml version=\"1.0\"?><req><email>a</email></req> tail",
                 R"({"email":"a"})"},
        BodyCase{"NestedAndRepeated",
                 "<req><user><name>a</name><tags><t>1</t><t>2</t></tags></user><e>1</e><e>2</e><e>3</e></req>",
                 R"({"e":["1","2","3"],"user":{"name":"a","tags":{"t":["1","2"]}}})"},
        BodyCase{"EmptyAndSpaceElements", "<req><email/><password> </password></req>",
                 R"({"email":"","password":" "})"},
        BodyCase{"AttributesIgnored", R"(<req a="1"><email x="y">a</email></req>)", R"({"email":"a"})"},
        BodyCase{"CdataAndEntities", "<req><e><![CDATA[<b>]]></e><f>&lt;&amp;</f></req>",
                 R"({"e":"\u003cb\u003e","f":"\u003c\u0026"})"},
        BodyCase{"EmptyRoot", "<req/>", "{}"},
        // malformed XML falls to the grammar
        BodyCase{"Broken", "<req><email>a</req>", "{}"},
        BodyCase{"BrokenWithEquals", "<a=1>", R"({"\u003ca":"1\u003e"})"},
        BodyCase{"PrologOnly", "<?xml version=\"1.0\"?>", R"({"\u003c?xml_version":"\"1.0\"?\u003e"})"}),
    case_name);

// A bad escape yields an empty map here, not an error, and a trailing newline stays part of the
// value.
INSTANTIATE_TEST_SUITE_P(Grammar, BodyMapTest,
                         ::testing::Values(BodyCase{"Params", "email=a&password=b", R"({"email":"a","password":"b"})"},
                                           BodyCase{"WholeBodyUntrimmed", "email=a\n", R"({"email":"a\n"})"},
                                           BodyCase{"FailureIgnored", "email=%zz", "{}"},
                                           BodyCase{"WhiteSpaceOnly", " \r\n\t ", "{}"}, BodyCase{"Empty", "", "{}"},
                                           BodyCase{"NotForMultipart", "email=a", "{}", true}),
                         case_name);

// The outer object counts as one level, so depth 3 gives {"a":[[]]}. Depth must be at least 1,
// since the unsigned subtraction would wrap at 0.
std::string nested_json(std::size_t depth) {
  return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
}

// The root is not counted: depth 2 gives <r><e><e>x</e></e></r>.
std::string nested_xml(std::size_t depth) {
  std::string s = "<r>";
  for (std::size_t i = 0; i < depth; ++i) s += "<e>";
  s += "x";
  for (std::size_t i = 0; i < depth; ++i) s += "</e>";
  return s + "</r>";
}

TEST(BodyDepthTest, JsonDeeperThanTheLimitIsNotRead) {
  EXPECT_TRUE(DecodeJsonObject(nested_json(kMaxParamDepth)).has_value());
  EXPECT_FALSE(DecodeJsonObject(nested_json(kMaxParamDepth + 1)).has_value());
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_FALSE(DecodeJsonObject(nested_json(200000)).has_value());
}

TEST(BodyDepthTest, XmlDeeperThanTheLimitIsNotRead) {
  // Together with the next line this pins the exact limit, counted in elements below the root.
  EXPECT_TRUE(DecodeXmlChildren(nested_xml(kMaxParamDepth)).has_value());
  EXPECT_FALSE(DecodeXmlChildren(nested_xml(kMaxParamDepth + 1)).has_value());
  EXPECT_FALSE(DecodeXmlChildren(nested_xml(200000)).has_value());
}

TEST(BodyJsonTest, OnlyObjectsAreDecoded) {
  // The first five are valid JSON but no objects; the last three are malformed.
  for (const char* text : {"[]", "1", "\"x\"", "null", "true", "", "{", "{\"a\"}"}) {
    EXPECT_FALSE(DecodeJsonObject(text).has_value()) << text;
  }
  auto m = DecodeJsonObject(R"({"n":12.50})");
  ASSERT_TRUE(m.has_value());
  ASSERT_TRUE(m->at("n").is_number());
  // The number keeps its source text; a trip through a double would lose the trailing zero.
  EXPECT_EQ(m->at("n").number_text(), "12.50");
}

}  // namespace
}  // namespace vesk::http
