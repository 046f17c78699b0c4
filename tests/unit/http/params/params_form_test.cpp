#include <gtest/gtest.h>

#include <string>

#include "http/params/form.h"
#include "json/writer.h"

namespace vesk::http {
namespace {

std::string fields_text(const FormFields& f) {
  std::string s;
  for (const auto& [name, values] : f.entries()) {
    s += name + ":";
    for (const auto& v : values) s += "[" + v + "]";
    s += ";";
  }
  return s;
}

struct UrlEncodedCase {
  std::string body;
  std::string fields;  // name:[value]...; in order of first appearance
  std::string error;
};

void PrintTo(const UrlEncodedCase& c, std::ostream* os) { *os << "\"" << c.body << "\""; }

class UrlEncodedFormTest : public ::testing::TestWithParam<UrlEncodedCase> {};

TEST_P(UrlEncodedFormTest, ReadsFields) {
  const auto& c = GetParam();
  FormFields fields;
  errors::ErrorPtr err = ReadUrlEncodedForm(c.body, fields);
  if (c.error.empty()) {
    ASSERT_EQ(err, nullptr) << err->text();
    EXPECT_EQ(fields_text(fields), c.fields);
  } else {
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->text(), c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, UrlEncodedFormTest,
                         ::testing::Values(UrlEncodedCase{"", ""}, UrlEncodedCase{"a=1&b=2&a=3", "a:[1][3];b:[2];"},
                                           UrlEncodedCase{"a&&=x", "a:[];:[x];"},
                                           UrlEncodedCase{"a+b=c%20d", "a b:[c d];"},
                                           UrlEncodedCase{R"({"email":"a"})", R"({"email":"a"}:[];)"},
                                           UrlEncodedCase{"a=%zz", "", R"(invalid URL escape "%zz")"},
                                           UrlEncodedCase{"%4=1", "", R"(invalid URL escape "%4")"}));

struct RewriteCase {
  std::string body;      // read as an URL-encoded form first
  std::string map;       // the form map as JSON
  std::string raw_body;  // the document found in the one field; empty: none
  std::string error;
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << "\"" << c.body << "\""; }

class RewriteTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteTest, MakesFormMap) {
  const auto& c = GetParam();
  FormFields fields;
  ASSERT_EQ(ReadUrlEncodedForm(c.body, fields), nullptr);
  FormRewrite r = RewriteFormFields(fields);
  if (!c.error.empty()) {
    ASSERT_NE(r.error, nullptr);
    EXPECT_EQ(r.error->text(), c.error);
    return;
  }
  ASSERT_EQ(r.error, nullptr) << r.error->text();
  EXPECT_EQ(json::to_json(json::Value(r.map)), c.map);
  EXPECT_EQ(r.raw_body.value_or(""), c.raw_body);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RewriteTest,
    ::testing::Values(RewriteCase{"email=a&password=b", R"({"email":"a","password":"b"})"},
                      // several values: a name ending in [] keeps each, any other name its last
                      RewriteCase{"a=1&a=2", R"({"a":"2"})"}, RewriteCase{"a[]=1&a[]=2", R"({"a":["1","2"]})"},
                      RewriteCase{"a[]=1", R"({"a":["1"]})"},
                      RewriteCase{"m[k]=v&m[j]=w", R"({"m":{"j":"w","k":"v"}})"},
                      // values are encoded again, so their bytes survive the second reading
                      RewriteCase{"a=x%26y%3Dz%25", R"({"a":"x\u0026y=z%"})"},
                      // names are written out as they are, so the grammar sees what they hold
                      RewriteCase{"a%26b=1", R"({"b":"1"})"}, RewriteCase{"a+b=1", R"({"a_b":"1"})"},
                      RewriteCase{"a%25zz=1", "", "", R"(URL decoding failed for "a%zz": invalid URL escape "%zz")"},
                      RewriteCase{"a=1&a%5B%5D=2", "", "", R"(expected a list for "a", but it holds a string)"},
                      // one field that is really a document: the document becomes the raw body
                      RewriteCase{R"({"email":"a","password":"b"})", "{}", R"({"email":"a","password":"b"})"},
                      RewriteCase{"%3Creq%3E%3Cemail%3Ea%3C/email%3E%3C/req%3E", "{}", "<req><email>a</email></req>"},
                      // the name is followed directly by its values, and the whole is trimmed
                      RewriteCase{"%20%7B%22a%22:=%22b%22}%20", "{}", R"({"a":"b"})"},
                      RewriteCase{"{x=1}", "{}", "{x1}"}, RewriteCase{"{x=1&{x=2}", "{}", "{x1 2}"},
                      // a plain name, two fields, or a text that is no document stays a form
                      RewriteCase{"{a}=1", R"({"{a}":"1"})"}, RewriteCase{"[a]=}", "{}"},
                      RewriteCase{"a-b_c[d]=}", R"({"a-b_c":{"d":"}"}})"},
                      RewriteCase{"%7Bx=1&y=2", R"({"y":"2","{x":"1"})"}, RewriteCase{"a.b=x", R"({"a_b":"x"})"}));

}  // namespace
}  // namespace vesk::http
