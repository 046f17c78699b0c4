/*
 * Checks validation from the tag text to the finished message. ParseValidationTag splits a tag
 * into a validation name, rules and messages; the validator looks up the field's value in the
 * request map, runs the rules in order and stops at the first failure, whose message is rendered
 * with the field, value and pattern filled in. ValidateRecord takes its fields from a json::record
 * specialization, while ValidateFields is given a span of hand-made ones. Later tests cover
 * masking, log escaping and messages prepared ahead, and the last two call the tag parser and the
 * renderer directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/bind/validate.h"
#include "http/params/body_json.h"
#include "json/record.h"

namespace vesk::http::validatetest {

// Used only as a template argument: validation reads the map of request data, so no object of this
// type is made. The same holds for Rules.
struct Login {
  std::string Email;
  std::string Password;
};

struct Rules {
  std::string Nick;
  std::string Mail;
  std::string Code;
  std::string Word;
  std::string lower;
  std::string Untagged;
};

}  // namespace vesk::http::validatetest

namespace vesk::json {
using namespace vesk::http::validatetest;

template <>
struct record<Login> {
  static constexpr std::string_view name = "Login";
  static constexpr auto fields =
      std::make_tuple(field("Email", &Login::Email, {.json = "email", .v = "required"}),
                      field("Password", &Login::Password, {.json = "password", .v = "required"}));
};

template <>
struct record<Rules> {
  static constexpr std::string_view name = "Rules";
  // Messages after "#" belong to rules by position, so the first text of Nick is for required and
  // the second for min-length:3. Mail has two rule tags, and only valid may count. Code accepts b
  // in its first rule and refuses it in the second, which shows that the rules run one after
  // another. Word holds unknown rules and arguments that are not numbers, and lower is required
  // but never sent, so valid cases pass only if lower-case members are skipped.
  static constexpr auto fields = std::make_tuple(
      field("Nick", &Rules::Nick,
            {.json = "n",
             .v = "nick@required|min-length:3#{field}  needed|{attribute} `{value}` too short ({pattern})",
             .p = "nk"}),
      field("Mail", &Rules::Mail, {.v = "ignored", .param = "mail", .valid = "required|max-length:5"}),
      field("Code", &Rules::Code, {.v = "in:a, b|not-in:b|length:1,1"}),
      field("Word", &Rules::Word, {.v = "email|bail|unknown:x|length:x,y|min-length:z"}),
      field("lower", &Rules::lower, {.v = "required"}), field("Untagged", &Rules::Untagged));
};

}  // namespace vesk::json

namespace vesk::http {
namespace {

using namespace validatetest;

// Text that does not decode is recorded as a failure and replaced by an empty map, so the caller
// still has something to validate.
json::Object parse_json(std::string_view json_text) {
  auto m = DecodeJsonObject(json_text);
  EXPECT_TRUE(m.has_value()) << json_text;
  return m.value_or(json::Object{});
}

struct LoginCase {
  std::string data;
  std::string message;  // empty: valid
};

// GoogleTest finds this overload by argument type and prints the JSON of a failing case instead of
// the raw bytes of the struct.
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.data; }

class ValidateLoginTest : public ::testing::TestWithParam<LoginCase> {};

TEST_P(ValidateLoginTest, RequiredWithBailOut) {
  errors::ErrorPtr err = ValidateRecord<Login>(parse_json(GetParam().data));
  if (GetParam().message.empty()) {
    // The streamed text is evaluated only after a failed check, when err is known not to be null.
    EXPECT_EQ(err, nullptr) << err->text();
    return;
  }
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(errors::CodeOf(err).number, 51);
  EXPECT_EQ(err->text(), GetParam().message);
}

// An empty text, null, an empty list and an empty map all count as missing, while a space, 0 and
// false are values. With both fields missing only Email is named, because checking ends at the
// first failure. Loose matching ignores case, dashes and underscores but not missing letters, so
// "mail" does not stand for email.
INSTANTIATE_TEST_SUITE_P(Table, ValidateLoginTest,
                         ::testing::Values(LoginCase{R"({})", "The Email field is required"},
                                           LoginCase{R"({"email":"a"})", "The Password field is required"},
                                           LoginCase{R"({"password":"p"})", "The Email field is required"},
                                           LoginCase{R"({"email":"","password":"p"})", "The Email field is required"},
                                           LoginCase{R"({"email":null,"password":"p"})", "The Email field is required"},
                                           LoginCase{R"({"email":[],"password":"p"})", "The Email field is required"},
                                           LoginCase{R"({"email":{},"password":"p"})", "The Email field is required"},
                                           LoginCase{R"({"email":" ","password":"p"})", ""},
                                           LoginCase{R"({"email":0,"password":false})", ""},
                                           LoginCase{R"({"email":12.50,"password":true})", ""},
                                           LoginCase{R"({"email":["a"],"password":{"k":""}})", ""},
                                           // the value is looked up by the field name: exactly, else loosely
                                           LoginCase{R"({"Email":"a","PASSWORD":"p"})", ""},
                                           LoginCase{R"({"E-Mail":"a","pass_word":"p"})", ""},
                                           LoginCase{R"({"mail":"a","password":"p"})", "The Email field is required"}));

TEST(ValidateRulesTest, NamesMessagesAndRules) {
  struct Case {
    std::string data;
    std::string message;
  };
  const Case cases[] = {
      // validation name from the tag; custom messages by rule position; white space folded
      {R"({"mail":"m","code":"a"})", "nick needed"},
      {R"({"nick":"ab","mail":"m","code":"a"})", "nick `ab` too short (3)"},
      // failing the name, the value comes from the `p` name
      {R"({"nk":"abc","mail":"m","code":"a"})", ""},
      {R"({"NK":"abc","mail":"m","code":"a"})", ""},
      // `valid` ranks above `v`; the `param` name is the validation name
      {R"({"nick":"abc","code":"a"})", "The mail field is required"},
      {R"({"nick":"abc","mail":"\u00e9\u00e9\u00e9\u00e9\u00e9","code":"a"})", ""},
      {R"({"nick":"abc","mail":"abcdef","code":"a"})", "The mail value `abcdef` must be at most 5 characters long"},
      {R"({"nick":"abc","mail":"m","code":"c"})", "The Code value `c` must be one of a, b"},
      {R"({"nick":"abc","mail":"m","code":"b"})", "The Code value `b` must not be one of b"},
      // rules other than required pass an empty value
      {R"({"nick":"abc","mail":"m"})", ""},
      {R"({"nick":"abc","mail":"m","code":""})", ""},
      // unknown rules and unusable arguments pass
      {R"({"nick":"abc","mail":"m","code":"a","word":"not an email"})", ""},
  };
  for (const Case& c : cases) {
    errors::ErrorPtr err = ValidateRecord<Rules>(parse_json(c.data));
    if (c.message.empty()) {
      EXPECT_EQ(err, nullptr) << c.data << ": " << err->text();
    } else {
      ASSERT_NE(err, nullptr) << c.data;
      EXPECT_EQ(err->text(), c.message) << c.data;
      EXPECT_EQ(errors::CodeOf(err).number, 51);
    }
  }
}

TEST(ValidateRulesTest, LengthCountsCharacters) {
  const ValidationField field{"Word", "length:2,3", ""};
  // The third value is six bytes long but holds three characters, so it passes only if characters
  // are counted. Both ends of the range are allowed: 2 and 3 pass, 1 and 4 fail.
  for (const auto& [value, ok] : std::vector<std::pair<std::string, bool>>{
           {"a", false}, {"ab", true}, {"\xc3\xa9\xc3\xa9\xc3\xa9", true}, {"abcd", false}}) {
    json::Object d{{"Word", json::Value(value)}};
    errors::ErrorPtr err = ValidateFields(d, std::span(&field, 1));
    EXPECT_EQ(err == nullptr, ok) << value;
    if (err) {
      EXPECT_EQ(err->text(), "The Word value `" + value + "` length must be within 2,3");
    }
  }
}

// Rules are known by their exact names: the same names in another case are unknown rules, which pass.
TEST(ValidateRulesTest, RuleNamesAreExact) {
  // Were case ignored, Required would refuse the empty text and IN:x would refuse "a". The two
  // lower-case rules contradict each other on purpose: "a" is too short for the first, and "ab"
  // passes it and is too long for the second, so both are seen to run.
  const ValidationField field{"Word", "Required|IN:x|NOT-IN:a|Max-Length:0|min-length:2|max-length:1", ""};
  for (const auto& [value, text] : std::vector<std::pair<std::string, std::string>>{
           {"", ""},
           {"a", "The Word value `a` must be at least 2 characters long"},
           {"ab", "The Word value `ab` must be at most 1 characters long"}}) {
    json::Object d{{"Word", json::Value(value)}};
    errors::ErrorPtr err = ValidateFields(d, std::span(&field, 1));
    // A null error is compared as an empty text, which is how the table marks a value that passes.
    EXPECT_EQ(err ? err->text() : "", text) << value;
  }
}

// {value} quotes what the client sent: the answer gets it as it is, the logs get it escaped, and a
// password is shown as the mask in both.
TEST(ValidateRulesTest, QuotedValuesAreEscapedForLogsAndPasswordsMasked) {
  const ValidationField email{"Email", "in:a,b", ""};
  // The value carries a line feed and an escape character, which could start a new line or change
  // colours in a log; text() must keep both and log_text() must spell them out.
  json::Object d{{"Email", json::Value("x\n2026/12/21 forged \x1b[31m")}};
  errors::ErrorPtr err = ValidateFields(d, std::span(&email, 1));
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), "The Email value `x\n2026/12/21 forged \x1b[31m` must be one of a,b");
  EXPECT_EQ(err->log_text(), "The Email value `x\\n2026/12/21 forged \\x1b[31m` must be one of a,b");

  // A field counts as a password through any of its three names: the field name, the validation
  // name in the tag, or the extra request name in the last member. Matching is loose, so Pass_Word
  // qualifies. The value has five characters and fails every one of these length rules.
  for (const ValidationField& password :
       {ValidationField{"Password", "length:8,32", ""}, ValidationField{"Secret", "Pass_Word@min-length:8", ""},
        ValidationField{"Secret", "min-length:8", "password"}}) {
    json::Object p{{"password", json::Value("Q6\nxy")}, {"Secret", json::Value("Q6\nxy")}};
    errors::ErrorPtr e = ValidateFields(p, std::span(&password, 1));
    ASSERT_NE(e, nullptr) << password.tag;
    EXPECT_EQ(e->text().find("Q6"), std::string::npos) << e->text();
    EXPECT_NE(e->text().find("`******`"), std::string::npos) << e->text();
    // The mask holds nothing that needs escaping, so both texts must be equal; a difference would
    // mean that the log text was built from the real value.
    EXPECT_EQ(e->log_text(), e->text());
  }
}

// A field prepared once (as every record's are) fails with the same texts as one whose messages are
// rendered on use: the empty-text messages made up front stand for an absent value, a null, an empty
// text and a password's mask alike.
TEST(ValidateRulesTest, PreparedFieldsGiveTheTextsOfFieldsRenderedOnUse) {
  // The fields differ in what their messages use: standard text, custom text with all three
  // placeholders, a password field, an extra request name that makes the field a password, and a
  // validation name taken from the tag.
  const ValidationField fields[] = {
      {"Email", "required", ""},
      {"Email", "required#{field} `{value}` missing ({pattern})", ""},
      {"Password", "required|min-length:8#need {field}|{field} `{value}` is short", ""},
      {"Secret", "required|in:a#|{value}  not in {pattern}", "pass_word"},
      {"Nick", "n@required|max-length:2", ""},
  };
  const std::string datas[] = {R"({})",
                               R"({"email":null})",
                               R"({"Email":""})",
                               R"({"Email":[]})",
                               R"({"Password":"Q6\u001b"})",
                               R"({"Secret":"x\ny"})",
                               R"({"pass_word":""})",
                               R"({"n":"abc"})"};
  for (const ValidationField& field : fields) {
    const ParsedValidationTag parsed = ParseValidationTag(field.tag);
    const PreparedValidation prepared = PrepareValidation(field, parsed);
    // made keeps plain pointers to parsed and prepared, so both must live until the last
    // ValidateFields call that uses it. Here they share the scope of the loop pass.
    ValidationField made = field;
    made.parsed = &parsed;
    made.prepared = &prepared;
    for (const std::string& data : datas) {
      const json::Object d = parse_json(data);
      errors::ErrorPtr on_use = ValidateFields(d, std::span(&field, 1));
      errors::ErrorPtr ahead = ValidateFields(d, std::span(&made, 1));
      // Both ways must first agree on whether the value passes; only then can the error pointers
      // be followed, and a pair without errors has no texts to compare.
      ASSERT_EQ(on_use == nullptr, ahead == nullptr) << field.tag << " " << data;
      if (!on_use) continue;
      EXPECT_EQ(ahead->text(), on_use->text()) << field.tag << " " << data;
      EXPECT_EQ(ahead->log_text(), on_use->log_text()) << field.tag << " " << data;
    }
  }
  // The loops above only show that the two ways agree, so these pairs of field index and message
  // also fix the words. For field 1 a null gives an empty value, and required has no argument,
  // hence "Email `` missing ()". For field 3 the first message is empty, so the second belongs to
  // in:a, and its two spaces become one.
  const std::pair<std::size_t, std::string> expected[] = {{1, "Email `` missing ()"}, {3, "****** not in a"}};
  const std::string datas_of_expected[] = {R"({"email":null})", R"({"pass_word":"x\ny"})"};
  for (std::size_t i = 0; i < 2; ++i) {
    const ValidationField& field = fields[expected[i].first];
    const ParsedValidationTag parsed = ParseValidationTag(field.tag);
    const PreparedValidation prepared = PrepareValidation(field, parsed);
    ValidationField made = field;
    made.parsed = &parsed;
    made.prepared = &prepared;
    errors::ErrorPtr err = ValidateFields(parse_json(datas_of_expected[i]), std::span(&made, 1));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->text(), expected[i].second);
    EXPECT_EQ(err->log_text(), expected[i].second);
  }
  // An absent password is shown as the mask too, so the message does not tell whether something
  // was sent.
  const ValidationField password{"Password", "required#{field}={value}", ""};
  const json::Object none;
  EXPECT_EQ(ValidateFields(none, std::span(&password, 1))->text(), "Password=******");
  // An empty map fails the required rule but is still quoted as its JSON text, {}, unlike a null,
  // which is quoted as nothing.
  const ValidationField email{"Email", "required#{field}=`{value}`", ""};
  EXPECT_EQ(ValidateFields(parse_json(R"({"Email":{}})"), std::span(&email, 1))->text(), "Email=`{}`");
}

struct TagCase {
  std::string tag;
  std::string parsed;  // name; rule(argument)[message]...
};

void PrintTo(const TagCase& c, std::ostream* os) { *os << c.tag; }

class ValidationTagTest : public ::testing::TestWithParam<TagCase> {};

// The parsed parts are joined into one line, so a single comparison covers the name, the number
// and order of the rules, and their messages.
TEST_P(ValidationTagTest, Parses) {
  ParsedValidationTag t = ParseValidationTag(GetParam().tag);
  std::string s = t.name + ";";
  for (const auto& r : t.rules) s += r.name + "(" + r.argument + ")[" + r.message + "]";
  EXPECT_EQ(s, GetParam().parsed);
}

// Outer spaces are cut from names, rules, arguments and messages, but the space inside "1, 2"
// stays. An empty rule is dropped before messages are handed out: in "required||in:a#|m2" the
// second message goes to in, the second rule that remains. The "@" in "in:a@b" stays in the
// argument, "a-b@required" is kept whole as a rule name, and only the first "#" starts the
// messages.
INSTANTIATE_TEST_SUITE_P(Table, ValidationTagTest,
                         ::testing::Values(TagCase{"required", ";required()[]"}, TagCase{"", ";"},
                                           TagCase{"#only message", ";"},
                                           TagCase{" name @ required | length: 1, 2 # first | second ",
                                                   "name;required()[first]length(1, 2)[second]"},
                                           TagCase{"required||in:a#|m2", ";required()[]in(a)[m2]"},
                                           TagCase{"a-b@required", ";a-b@required()[]"}, TagCase{"x@", "x;"},
                                           TagCase{"in:a@b", ";in(a@b)[]"},
                                           TagCase{"required#a#b", ";required()[a#b]"}));

// White space is folded after the placeholders are filled: "x {value} y" with "  spaced  " gives
// "x spaced y". Only runs of two or more become one space, so the lone tab in "c\td" survives.
// Unknown placeholders such as {other} stay as written.
TEST(ValidationMessageTest, FillsPlaceholdersAndFoldsWhiteSpace) {
  EXPECT_EQ(RenderValidationMessage("The {field} field is required", "Email", "", ""), "The Email field is required");
  EXPECT_EQ(RenderValidationMessage("{attribute}={value} ~ {pattern} {other}", "F", "v", "p"), "F=v ~ p {other}");
  EXPECT_EQ(RenderValidationMessage("a  b\t\n c\td", "", "", ""), "a b c\td");
  EXPECT_EQ(RenderValidationMessage("x {value} y", "", "  spaced  ", ""), "x spaced y");
  EXPECT_EQ(RenderValidationMessage("{", "", "", ""), "{");
  // Runs at either end, a lone white-space character, braces that open nothing, a placeholder at the end.
  EXPECT_EQ(RenderValidationMessage("  lead", "", "", ""), " lead");
  EXPECT_EQ(RenderValidationMessage("end \t", "", "", ""), "end ");
  EXPECT_EQ(RenderValidationMessage(" ", "", "", ""), " ");
  EXPECT_EQ(RenderValidationMessage("", "", "", ""), "");
  // A brace that opens no known placeholder is copied and the search goes on right after it:
  // "{{field}}" gives "{N}", and "{val{value}" gives "{valv".
  EXPECT_EQ(RenderValidationMessage("{{field}}{val{value}", "N", "v", ""), "{N}{valv");
  EXPECT_EQ(RenderValidationMessage("is {pattern}", "", "", " 1,\n 2 "), "is 1, 2 ");
}

}  // namespace
}  // namespace vesk::http
