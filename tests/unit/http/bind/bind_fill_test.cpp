/*
 * Checks how FillRecord moves a map of request data into the typed members of a record. The
 * structs are described by json::record specializations, whose field names and tags decide which
 * map entry feeds which member. The helpers query and body build the map from a query string or
 * from JSON text, and the tests then compare the filled record, or the returned error, with the
 * expected one. Name matching is covered first, then value conversion, then the texts of
 * conversion errors.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/bind/convert.h"
#include "http/params/body_json.h"
#include "http/params/grammar.h"
#include "json/record.h"
#include "json/writer.h"

namespace vesk::http::bindtest {

struct Login {
  std::string Email;
  std::string Password;
};

// Filled both as a plain member and inside an optional of Typed, and named in the error path
// Nested.Level.
struct Inner {
  std::string Name;
  int Level = 0;
};

struct Typed {
  int Age = 0;
  std::int64_t Big = 0;
  unsigned Count = 0;
  double Ratio = 0;
  bool On = false;
  json::Value Raw;
  std::optional<int> Maybe;
  std::vector<std::string> Tags;
  std::vector<int> Nums;
  Inner Nested;
  std::optional<Inner> MaybeNested;
  // Keeps its first value through a fill although the body sends a "hidden" entry: the lower-case
  // member name shuts it out in spite of its json tag.
  std::string hidden = "untouched";
};

struct Tagged {
  std::string A, B, C, D, E, F;
};

// Both members have names that become the same once case, dashes and underscores are ignored, so
// one loose request name could fit either of them.
struct TwoLoose {
  std::string Email;
  std::string EMail;
};

// More fields than requests usually send, and than the binder keeps room for on its stack.
struct Wide {
  std::string First, Last, Mail, Zip, City, Street, Phone, Fax, Note, Code, Extra;
};

}  // namespace vesk::http::bindtest

namespace vesk::json {
using namespace vesk::http::bindtest;

template <>
struct record<Login> {
  static constexpr std::string_view name = "Login";
  static constexpr auto fields =
      std::make_tuple(field("Email", &Login::Email, {.json = "email", .v = "required"}),
                      field("Password", &Login::Password, {.json = "password", .v = "required"}));
};

template <>
struct record<Inner> {
  static constexpr std::string_view name = "Inner";
  static constexpr auto fields =
      std::make_tuple(field("Name", &Inner::Name, {.json = "name"}), field("Level", &Inner::Level, {.json = "level"}));
};

template <>
struct record<Typed> {
  static constexpr std::string_view name = "Typed";
  static constexpr auto fields = std::make_tuple(
      field("Age", &Typed::Age), field("Big", &Typed::Big), field("Count", &Typed::Count),
      field("Ratio", &Typed::Ratio), field("On", &Typed::On), field("Raw", &Typed::Raw), field("Maybe", &Typed::Maybe),
      field("Tags", &Typed::Tags), field("Nums", &Typed::Nums), field("Nested", &Typed::Nested),
      field("MaybeNested", &Typed::MaybeNested), field("hidden", &Typed::hidden, {.json = "hidden"}));
};

template <>
struct record<Tagged> {
  static constexpr std::string_view name = "Tagged";
  // Each member shows another source for its request name: A takes the vesk tag, B param, C c, D
  // p, E json, and F falls back to the member name because its json tag has nothing before the
  // comma. Text from the comma on is dropped and outer spaces are cut, so " pb ,x" means pb and "
  // e1 ,omitempty" means e1.
  static constexpr auto fields = std::make_tuple(
      field("A", &Tagged::A, {.json = "j1", .vesk = "own", .param = "pa", .p = "p1", .c = "c1"}),
      field("B", &Tagged::B, {.json = "j2", .param = " pb ,x", .p = "p2", .c = "c2"}),
      field("C", &Tagged::C, {.json = "j3", .p = "p3", .c = "c3"}), field("D", &Tagged::D, {.json = "j4", .p = "p4"}),
      field("E", &Tagged::E, {.json = " e1 ,omitempty"}), field("F", &Tagged::F, {.json = ",omitempty"}));
};

template <>
struct record<TwoLoose> {
  static constexpr std::string_view name = "TwoLoose";
  static constexpr auto fields = std::make_tuple(field("Email", &TwoLoose::Email, {.json = "email"}),
                                                 field("EMail", &TwoLoose::EMail, {.json = "e_mail"}));
};

template <>
struct record<Wide> {
  static constexpr std::string_view name = "Wide";
  static constexpr auto fields = std::make_tuple(
      field("First", &Wide::First, {.json = "first_name"}), field("Last", &Wide::Last, {.json = "LastName"}),
      field("Mail", &Wide::Mail, {.json = "e-mail"}), field("Zip", &Wide::Zip, {.json = "zip"}),
      field("City", &Wide::City, {.json = "city"}), field("Street", &Wide::Street, {.json = "street"}),
      field("Phone", &Wide::Phone, {.json = "phone"}), field("Fax", &Wide::Fax, {.json = "fax"}),
      field("Note", &Wide::Note, {.json = "note"}), field("Code", &Wide::Code, {.json = "code"}),
      field("Extra", &Wide::Extra, {.json = "extra"}));
};

}  // namespace vesk::json

namespace vesk::http {
namespace {

using namespace bindtest;

// The streamed text is evaluated only when the check fails, so err is never dereferenced while it
// is null.
json::Object query(std::string_view q) {
  json::Object m;
  errors::ErrorPtr err = ParseParams(q, m);
  EXPECT_EQ(err, nullptr) << err->text();
  return m;
}

// Text that does not decode marks the test as failed and yields an empty map, so the caller can go
// on without reading an absent value.
json::Object body(std::string_view text) {
  auto m = DecodeJsonObject(text);
  EXPECT_TRUE(m.has_value()) << text;
  return m.value_or(json::Object{});
}

struct LoginCase {
  std::string name;
  json::Object data;
  std::string email;
  std::string password;
};

class FillLoginTest : public ::testing::TestWithParam<LoginCase> {};

// Both members start as "stale", so a case that expects an empty text also proves that a missing
// name clears what was there before.
TEST_P(FillLoginTest, FillsTextFields) {
  Login rec{"stale", "stale"};  // every field is set, present or not
  ASSERT_EQ(FillRecord(GetParam().data, rec), nullptr);
  EXPECT_EQ(rec.Email, GetParam().email);
  EXPECT_EQ(rec.Password, GetParam().password);
}

// GoogleTest needs these names to be unique, not empty and made of letters and digits only, which
// binds the name of any new case.
std::string login_name(const ::testing::TestParamInfo<LoginCase>& param_info) { return param_info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Table, FillLoginTest,
    ::testing::Values(LoginCase{"Exact", query("email=user&password=pw"), "user", "pw"},
                      LoginCase{"LastWins", query("email=a&email=b"), "b", ""},
                      LoginCase{"ListAsJsonText", query("email[]=a"), R"(["a"])", ""},
                      LoginCase{"MapAsJsonTextKeysInByteOrder", query("email[z]=1&email[B]=2&email[a]=3"),
                                R"({"B":"2","a":"3","z":"1"})", ""},
                      LoginCase{"LooseDash", query("E-Mail=a&PassWord=b"), "a", "b"},
                      LoginCase{"LooseUnderscore", query("e_mail=a"), "a", ""},
                      LoginCase{"LooseCase", query("EMAIL=a"), "a", ""},
                      LoginCase{"ExactBeatsLoose", query("E-Mail=loose&email=exact&e_mail=other"), "exact", ""},
                      LoginCase{"NoLooseForNonAscii", query("%C3%A9mail=a"), "", ""},
                      LoginCase{"EmptyText", query("email="), "", ""}, LoginCase{"Spaces", query("email=%20"), " ", ""},
                      LoginCase{"Missing", json::Object{}, "", ""},
                      LoginCase{"NumberLiteral", body(R"({"email":12.50,"password":-0.0e1})"), "12.50", "-0.0e1"},
                      LoginCase{"Booleans", body(R"({"email":true,"password":false})"), "true", "false"},
                      LoginCase{"NullIsZero", body(R"({"email":null})"), "", ""},
                      LoginCase{"NestedAsJsonText", body(R"({"email":{"b":[1,true,null],"a":"<"}})"),
                                R"({"a":"\u003c","b":[1,true,null]})", ""}),
    login_name);

TEST(FillNamesTest, TagPriorityAndCutting) {
  Tagged t;
  // The names that must lose are sent too, with x or y as their values, so a wrong order of tags
  // shows up as one of those letters.
  ASSERT_EQ(FillRecord(query("own=1&pa=x&pb=2&c3=3&p4=4&e1=5&F=6&j1=y&j2=y&j3=y&j4=y"), t), nullptr);
  EXPECT_EQ(t.A, "1");
  EXPECT_EQ(t.B, "2");
  EXPECT_EQ(t.C, "3");
  EXPECT_EQ(t.D, "4");
  EXPECT_EQ(t.E, "5");
  EXPECT_EQ(t.F, "6");
}

TEST(FillNamesTest, EachNameFillsOneFieldByLooseMatching) {
  TwoLoose t;
  // The one loose entry goes to the first member that fits, in field order, and is then used up,
  // so the second stays empty.
  ASSERT_EQ(FillRecord(query("E-Mail=x"), t), nullptr);
  EXPECT_EQ(t.Email, "x");
  EXPECT_EQ(t.EMail, "");

  // a name taken exactly by one field is not taken loosely by another
  ASSERT_EQ(FillRecord(query("email=a&EMAIL=b"), t), nullptr);
  EXPECT_EQ(t.Email, "a");
  EXPECT_EQ(t.EMail, "b");
}

// Names in odd case and with underscores and dashes match loosely, a name given twice takes its last
// value, and an exact name wins over loose ones; alike on a short map and on one with more entries
// than the record has fields.
TEST(FillNamesTest, WideRecordMatchesLooselyOnShortAndLongMaps) {
  // Holds six different names, fewer than the eleven members. CoDe and code both fit Code, where
  // the exact one gives g; zip is sent twice and gives e.
  const std::string loose = "FIRST-NAME=a&last_name=b&E_Mail=c&zip=d&zip=e&CoDe=f&code=g";
  // The longer query adds nine names, which makes fifteen entries against eleven members; three of
  // them (other, more, most) belong to no member.
  for (const std::string& q : {loose, loose + "&city=1&street=2&phone=3&fax=4&note=5&extra=6&other=7&more=8&most=9"}) {
    Wide w;
    w.Extra = "stale";
    ASSERT_EQ(FillRecord(query(q), w), nullptr) << q;
    EXPECT_EQ(w.First, "a") << q;
    EXPECT_EQ(w.Last, "b") << q;
    EXPECT_EQ(w.Mail, "c") << q;
    EXPECT_EQ(w.Zip, "e") << q;
    EXPECT_EQ(w.Code, "g") << q;
    // City and Extra are sent only in the longer query, so with the short one Extra must lose its
    // "stale" text.
    const bool long_map = q.size() > loose.size();
    EXPECT_EQ(w.City, long_map ? "1" : "") << q;
    EXPECT_EQ(w.Extra, long_map ? "6" : "") << q;
  }
}

TEST(FillTypesTest, ConvertsEverySupportedType) {
  Typed t;
  // Values arrive in another form than their target on purpose: quoted numbers are read as
  // numbers, 1e3 and 3.0 count as integers because they have no fraction, "off" is false, and a
  // lone text becomes a list of one. The nested map shows that loose matching also works one level
  // down, where NAME fills Name.
  ASSERT_EQ(FillRecord(body(R"({"Age":"42","Big":-9223372036854775808,"Count":1e3,"Ratio":"2.5","On":"off",
                                "Raw":{"k":[1]},"Maybe":7,"Tags":"one","Nums":[1,"2",3.0],
                                "Nested":{"NAME":"n","level":3},"MaybeNested":{"name":"m"},"hidden":"h"})"),
                       t),
            nullptr);
  EXPECT_EQ(t.Age, 42);
  EXPECT_EQ(t.Big, INT64_MIN);
  EXPECT_EQ(t.Count, 1000u);
  EXPECT_DOUBLE_EQ(t.Ratio, 2.5);
  EXPECT_FALSE(t.On);
  EXPECT_EQ(json::to_json(t.Raw), R"({"k":[1]})");
  EXPECT_EQ(t.Maybe, 7);
  EXPECT_EQ(t.Tags, std::vector<std::string>{"one"});
  EXPECT_EQ(t.Nums, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(t.Nested.Name, "n");
  EXPECT_EQ(t.Nested.Level, 3);
  ASSERT_TRUE(t.MaybeNested.has_value());
  EXPECT_EQ(t.MaybeNested->Name, "m");
  EXPECT_EQ(t.hidden, "untouched");  // lower-case fields take no part

  // absent and null values reset every field
  ASSERT_EQ(FillRecord(body(R"({"Age":null,"On":true,"Count":""})"), t), nullptr);
  EXPECT_EQ(t.Age, 0);
  EXPECT_TRUE(t.On);
  EXPECT_EQ(t.Count, 0u);
  EXPECT_TRUE(t.Raw.is_null());
  EXPECT_FALSE(t.Maybe.has_value());
  EXPECT_TRUE(t.Tags.empty());
  EXPECT_EQ(t.Nested.Name, "");
  EXPECT_FALSE(t.MaybeNested.has_value());
}

struct BadCase {
  std::string json;
  std::string text;
};

class FillTypeErrorTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(FillTypeErrorTest, ReportsInvalidParameter) {
  Typed t;
  errors::ErrorPtr err = FillRecord(body(GetParam().json), t);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(errors::CodeOf(err).number, 53);
  EXPECT_EQ(err->text(), GetParam().text);
}

// 2147483648 is one more than a 32-bit int holds, 1.5 has a fraction, -1 does not fit an unsigned
// and 1e999 is beyond a double. A list sent for an integer gets the shorter text without "in
// range", since it is no number at all. The path in the message counts list items from zero and
// joins nested members with a dot: Nums[1] is the second item.
INSTANTIATE_TEST_SUITE_P(
    Table, FillTypeErrorTest,
    ::testing::Values(
        BadCase{R"({"Age":"abc"})", R"(cannot bind "abc" to field Age: expected an integer in range)"},
        BadCase{R"({"Age":2147483648})", R"(cannot bind "2147483648" to field Age: expected an integer in range)"},
        BadCase{R"({"Age":1.5})", R"(cannot bind "1.5" to field Age: expected an integer in range)"},
        BadCase{R"({"Age":[1]})", R"(cannot bind "[1]" to field Age: expected an integer)"},
        BadCase{R"({"Count":-1})", R"(cannot bind "-1" to field Count: expected an integer in range)"},
        BadCase{R"({"Ratio":"1e999"})", R"(cannot bind "1e999" to field Ratio: expected a number)"},
        BadCase{R"({"Ratio":{}})", R"(cannot bind "{}" to field Ratio: expected a number)"},
        BadCase{R"({"Nums":[1,"x"]})", R"(cannot bind "x" to field Nums[1]: expected an integer in range)"},
        BadCase{R"({"Nested":"x"})", R"(cannot bind "x" to field Nested: expected a map)"},
        BadCase{R"({"Nested":{"Level":"high"}})",
                R"(cannot bind "high" to field Nested.Level: expected an integer in range)"}));

}  // namespace
}  // namespace vesk::http
