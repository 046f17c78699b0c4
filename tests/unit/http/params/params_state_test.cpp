/*
 * Checks how ParseState turns a request's method, Content-Type, query and body into one map of
 * request data, and how it reports failures. inputs builds the raw request, data_json reads the
 * merged map as JSON, and fault_of turns a thrown Fault into an error to compare. The tables run
 * one request per row; the single tests follow the state between calls, such as parameters set
 * after a reading, moves, the raw body left over and uploads spilled to a directory. Repeated
 * readings have to give the same map or the same failure.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "errors/error.h"
#include "http/params/state.h"
#include "json/writer.h"
#include "platform/process.h"

namespace vesk::http {
namespace {

namespace fs = std::filesystem;

// A test that sets body_error on an empty body must also change content_length, because the length
// set here is then 0 and a declared length of 0 means that the body is not read.
ParseInputs inputs(std::string method, std::string content_type, std::string body, std::string query = {}) {
  ParseInputs in;
  in.method = std::move(method);
  in.content_type = std::move(content_type);
  // Taken before the move below, which leaves body with unspecified content.
  in.content_length = static_cast<std::int64_t>(body.size());
  in.body = std::move(body);
  in.raw_query = std::move(query);
  return in;
}

std::string data_json(ParseState& s) { return json::to_json(json::Value(s.RequestData())); }

// The fault a parse failure throws, or nullptr when there is none.
errors::ErrorPtr fault_of(ParseState& s) {
  try {
    s.RequestData();
  } catch (const errors::Fault& f) {
    return f.error();
  }
  return nullptr;
}

const std::string kForm = "application/x-www-form-urlencoded";
const std::string kMultipart = "multipart/form-data; boundary=B";

struct DataCase {
  std::string name;
  std::string method;
  std::string content_type;
  std::string body;
  std::string query;
  std::string data;  // the request data map as JSON
};

class RequestDataTest : public ::testing::TestWithParam<DataCase> {};

TEST_P(RequestDataTest, MergesSources) {
  const DataCase& c = GetParam();
  ParseState s(inputs(c.method, c.content_type, c.body, c.query));
  EXPECT_EQ(data_json(s), c.data);
  EXPECT_EQ(data_json(s), c.data);  // a second reading gives the same map
}

std::string data_name(const ::testing::TestParamInfo<DataCase>& param_info) { return param_info.param.name; }

// QuerySegmentWithoutEquals skips email%zz without decoding it, whereas email=%zz is a failure in
// ParseFailureTest. JSON is recognised by its content, even when sent as text/plain or as a form,
// and 12.50 keeps its digits. In PostForm the form's email=f beats email=q from the query.
// MultipartDocumentField splits a document into a field name, {"email":, and a value, "m"}, which
// joined give {"email":"m"}. BrokenJsonIgnored yields an empty map, not a failure.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestDataTest,
    ::testing::Values(
        DataCase{"QueryOnly", "GET", "", "", "email=user&password=x", R"({"email":"user","password":"x"})"},
        DataCase{"QueryLastWins", "GET", "", "", "email=a&email=b", R"({"email":"b"})"},
        DataCase{"QueryList", "GET", "", "", "email[]=a", R"({"email":["a"]})"},
        DataCase{"QuerySegmentWithoutEquals", "GET", "", "", "password=x&email%zz", R"({"password":"x"})"},
        // a body overrides the query, whatever its Content-Type says
        DataCase{"JsonBodyOverQuery", "GET", "", R"({"email":"b","password":"p"})", "email=q&x=1",
                 R"({"email":"b","password":"p","x":"1"})"},
        DataCase{"JsonAsTextPlain", "GET", "text/plain", R"({"email":12.50})", "", R"({"email":12.50})"},
        DataCase{"JsonAsForm", "GET", kForm, R"({"email":true})", "", R"({"email":true})"},
        DataCase{"XmlBody", "GET", "", "<req><email>a</email><password>b</password></req>", "",
                 R"({"email":"a","password":"b"})"},
        DataCase{"BrokenJsonIgnored", "GET", "application/json", R"({"email":)", "", "{}"},
        // forms
        DataCase{"PostForm", "POST", kForm, "email=f&password=p", "email=q", R"({"email":"f","password":"p"})"},
        DataCase{"PutFormList", "PUT", kForm + "; charset=utf-8", "a[]=1&a[]=2", "", R"({"a":["1","2"]})"},
        DataCase{"PatchFormLastWins", "PATCH", kForm, "a=1&a=2", "", R"({"a":"2"})"},
        DataCase{"GetFormBodyReadByGrammar", "GET", kForm, "email=a", "", R"({"email":"a"})"},
        DataCase{"DeleteFormBodyReadByGrammar", "DELETE", kForm, "email=a", "", R"({"email":"a"})"},
        DataCase{"PostPlainBodyBecomesForm", "POST", "text/plain", "email=a", "", R"({"email":"a"})"},
        DataCase{"PostJsonSentAsForm", "POST", kForm, R"({"email":"a","password":"b"})", "",
                 R"({"email":"a","password":"b"})"},
        DataCase{"PostXmlSentAsForm", "POST", kForm, "<req><email>a</email></req>", "", R"({"email":"a"})"},
        DataCase{"Multipart", "GET", kMultipart,
                 "--B\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\nm\r\n--B\r\nContent-Disposition: "
                 "form-data; name=\"up\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\nhello\r\n--B--\r\n",
                 "email=q", R"({"email":"m","up":{"contentType":"text/plain","filename":"a.txt","size":5}})"},
        DataCase{"MultipartSeveralFiles", "POST", kMultipart,
                 "--B\r\nContent-Disposition: form-data; name=\"up\"; "
                 "filename=\"a\"\r\n\r\n1\r\n--B\r\nContent-Disposition: "
                 "form-data; name=\"up\"; filename=\"b\"\r\n\r\n22\r\n--B--",
                 "",
                 R"({"up":[{"contentType":"","filename":"a","size":1},{"contentType":"","filename":"b","size":2}]})"},
        DataCase{"MultipartJsonField", "GET", kMultipart,
                 "--B\r\nContent-Disposition: form-data; name=\"{&quot;\"\r\n\r\n}\r\n--B--", "", "{}"},
        DataCase{"MultipartDocumentField", "GET", kMultipart,
                 "--B\r\nContent-Disposition: form-data; name=\"{\\\"email\\\":\"\r\n\r\n\"m\"}\r\n--B--", "",
                 R"({"email":"m"})"},
        DataCase{"MultipartEmptyForm", "POST", kMultipart, "--B--", "", "{}"}),
    data_name);

// The field name {x and the value } join to {x}, which looks like a document but does not parse.
// That is no failure: the data stays empty and the joined text remains as the raw body.
TEST(RequestDataDocumentTest, MultipartDocumentFieldThatIsNoJsonGivesNothing) {
  ParseState s(inputs("POST", kMultipart, "--B\r\nContent-Disposition: form-data; name=\"{x\"\r\n\r\n}\r\n--B--"));
  EXPECT_EQ(data_json(s), "{}");
  EXPECT_EQ(s.RawBody(), "{x}");
}

// Several sources supply each of the first five keys, and the result shows which one wins. For
// route and query the query string beats the route parameter, for form the form field beats the
// query string, for param SetParam beats both route and query string, and for file the upload
// beats even SetParam.
TEST(RequestDataPrecedenceTest, LaterSourcesWin) {
  const std::string body =
      "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n\r\nx\r\n"
      "--B\r\nContent-Disposition: form-data; name=\"form\"\r\n\r\nform\r\n--B--";
  ParseState s(inputs("POST", kMultipart, body, "route=query&query=query&form=query&param=query&file=query"));
  s.SetRouteParams({{"route", "route"}, {"query", "route"}, {"param", "route"}});
  s.SetParam("param", "param");
  s.SetParam("file", "param");
  EXPECT_EQ(
      data_json(s),
      R"({"file":{"contentType":"","filename":"f","size":1},"form":"form","param":"param","query":"query","route":"query"})");
  // Set after a reading, the parameter must still show up in the next one, so an already merged
  // map may not be served unchanged.
  s.SetParam("extra", json::Value::number("1"));
  EXPECT_EQ(s.RequestData().at("extra"), json::Value::number("1"));
}

TEST(RequestDataPrecedenceTest, BodyOverridesQueryAndFormSameName) {
  ParseState s(inputs("GET", "", R"({"k":"body"})", "k=query"));
  s.SetRouteParams({{"k", "route"}});
  EXPECT_EQ(data_json(s), R"({"k":"body"})");
}

// A request with one filled source reads that source's map itself: a move takes it along, and a
// parameter set later joins it in a merged map.
TEST(RequestDataPrecedenceTest, OneFilledSourceServesAfterAMoveAndMergesLater) {
  ParseState s(inputs("GET", "", "", "email=a"));
  EXPECT_EQ(&s.RequestData(), &s.QueryMap());
  ParseState moved = std::move(s);
  // After the move the reference must point into moved; an address remembered from s would belong
  // to the old object.
  EXPECT_EQ(&moved.RequestData(), &moved.QueryMap());
  EXPECT_EQ(data_json(moved), R"({"email":"a"})");
  moved.SetParam("password", "b");
  EXPECT_EQ(data_json(moved), R"({"email":"a","password":"b"})");
  EXPECT_EQ(moved.QueryMap().size(), 1u);
  moved.SetRouteParams({});
  EXPECT_EQ(data_json(moved), R"({"email":"a","password":"b"})");
}

// Inputs filled in the state itself read as the same inputs moved in.
TEST(RequestDataPrecedenceTest, InputsFilledInPlaceReadAsMovedOnes) {
  ParseState moved(inputs("POST", kForm, "email=a&password=b", "q=1"));
  ParseState in_place(std::in_place, [](ParseInputs& in) { in = inputs("POST", kForm, "email=a&password=b", "q=1"); });
  EXPECT_EQ(in_place.inputs().method, "POST");
  // email=a is 7 bytes, the ampersand 1 and password=b 10, which makes 18.
  EXPECT_EQ(in_place.inputs().content_length, std::optional<std::int64_t>(18));
  EXPECT_EQ(data_json(in_place), data_json(moved));
  EXPECT_EQ(data_json(in_place), R"({"email":"a","password":"b","q":"1"})");
}

// Whether the body survives depends on how it was read. The GET does not consume it, even with a
// form type; the POST read as a form leaves an empty string; the POST whose form type turns out to
// hold JSON keeps the document, with the surrounding blanks removed.
TEST(RawBodyTest, KeptForReadersAndGoneOnceAFormConsumedIt) {
  ParseState get(inputs("GET", kForm, "email=a"));
  get.RequestData();
  EXPECT_EQ(get.RawBody(), "email=a");
  EXPECT_EQ(get.RawBody(), "email=a");

  ParseState post(inputs("POST", kForm, "email=a"));
  post.RequestData();
  EXPECT_EQ(post.RawBody(), "");

  ParseState json_form(inputs("POST", kForm, R"( {"email":"a"} )"));
  json_form.RequestData();
  EXPECT_EQ(json_form.RawBody(), R"({"email":"a"})");
}

TEST(RawBodyTest, DeclaredEmptyBodyIsNeverRead) {
  ParseInputs in = inputs("POST", kForm, "");
  in.content_length = 0;
  in.body_error = BodyReadError::TooLarge();
  ParseState s(std::move(in));
  EXPECT_EQ(fault_of(s), nullptr);
  EXPECT_EQ(data_json(s), "{}");
}

// An unknown length has to be treated as a possible body, while a declared 0 wins over the 7 bytes
// actually present.
TEST(RawBodyTest, UndeclaredLengthCountsAsABody) {
  ParseInputs in = inputs("GET", "", "email=a");
  in.content_length.reset();
  ParseState s(std::move(in));
  EXPECT_EQ(data_json(s), R"({"email":"a"})");
  ParseInputs zero = inputs("GET", "", "email=a");
  zero.content_length = 0;
  ParseState z(std::move(zero));
  EXPECT_EQ(data_json(z), "{}");
}

struct FailureCase {
  std::string name;
  std::string method;
  std::string content_type;
  std::string body;
  std::string query;
  std::optional<BodyReadError> body_error;
  int code;
  std::string text;
};

class ParseFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ParseFailureTest, ThrowsCodedFaultEveryTime) {
  const FailureCase& c = GetParam();
  ParseInputs in = inputs(c.method, c.content_type, c.body, c.query);
  // The rows with a read error have an empty body, for which inputs declared a length of 0.
  // Without a nonzero length the body would be skipped and the error would not be reached.
  if (c.body_error) {
    in.body_error = c.body_error;
    in.content_length = 64 * 1024 * 1024;  // declared, but never read completely
  }
  ParseState s(std::move(in));
  errors::ErrorPtr first = fault_of(s);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(errors::CodeOf(first).number, c.code);
  EXPECT_EQ(first->text(), c.text);
  EXPECT_EQ(fault_of(s), first);  // the same failure again, not a half-read map
}

std::string failure_name(const ::testing::TestParamInfo<FailureCase>& param_info) { return param_info.param.name; }

const std::string kEndOfInputText =
    "Read from request Body failed, the Body might be closed or read manually from middleware/hook/other package "
    "previously: unexpected end of input";

// FormRewriteDecoding fails on a second decoding: the form reader turns a%25zz into a%zz, and
// reading that key as a parameter then meets the bad escape, so the failure is one of request
// parameters and not of the form. QueryKind fails because a=1 has already made a string of a when
// a[]=2 asks for a list. An oversized body is reported with 66 when a POST reads it as a
// URL-encoded form, but with 50 for multipart and for a GET with the same form type.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseFailureTest,
    ::testing::Values(
        FailureCase{"QueryDecoding", "GET", "", "", "email=%zz", std::nullopt, 53,
                    R"(Parse Query failed: URL decoding failed for "%zz": invalid URL escape "%zz")"},
        FailureCase{"QueryKind", "GET", "", "", "a=1&a[]=2", std::nullopt, 53,
                    R"(Parse Query failed: expected a list for "a", but it holds a string)"},
        FailureCase{"FormDecoding", "POST", kForm, "a=%zz", "", std::nullopt, 66,
                    R"(Parse URL-encoded form failed: invalid URL escape "%zz")"},
        FailureCase{"FormRewriteDecoding", "POST", kForm, "a%25zz=1", "", std::nullopt, 53,
                    R"(Parse request parameters failed: URL decoding failed for "a%zz": invalid URL escape "%zz")"},
        FailureCase{"FormRewriteKind", "POST", kForm, "m=1&m[k]=2", "", std::nullopt, 53,
                    R"(Parse request parameters failed: expected a map for "m", but it holds a string)"},
        FailureCase{"MultipartNoBoundary", "POST", "multipart/form-data", "x", "", std::nullopt, 66,
                    "Parse multipart form failed: the Content-Type names no boundary"},
        FailureCase{"MultipartTruncated", "GET", kMultipart,
                    "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nx", "", std::nullopt, 66,
                    "Parse multipart form failed: the body ends before the closing boundary"},
        FailureCase{"TooLargePlainBody", "GET", "", "", "", BodyReadError::TooLarge(), 50,
                    "Read from request Body failed: http: request body too large"},
        FailureCase{"TooLargeJsonBody", "GET", "application/json", "", "", BodyReadError::TooLarge(), 50,
                    "Read from request Body failed: http: request body too large"},
        FailureCase{"TooLargeUrlEncodedForm", "POST", kForm, "", "", BodyReadError::TooLarge(), 66,
                    "Parse URL-encoded form failed: http: request body too large"},
        FailureCase{"TooLargeFormTypeOnGet", "GET", kForm, "", "", BodyReadError::TooLarge(), 50,
                    "Read from request Body failed: http: request body too large"},
        FailureCase{"TooLargeMultipart", "POST", kMultipart, "", "", BodyReadError::TooLarge(), 50,
                    "Read from request Body failed: http: request body too large"},
        FailureCase{"EndOfInput", "GET", "", "", "", BodyReadError::EndOfInput(), 50, kEndOfInputText},
        FailureCase{"OtherReadError", "PUT", "text/plain", "", "", BodyReadError{"connection reset", false}, 50,
                    "Read from request Body failed: connection reset"},
        // the query is read first, so its failure wins over the body's
        FailureCase{"QueryBeforeBody", "GET", "", "", "a=%", BodyReadError::TooLarge(), 53,
                    R"(Parse Query failed: URL decoding failed for "%": invalid URL escape "%")"}),
    failure_name);

// QueryMap and, for this GET, FormMap do not need the body and must keep working although it
// cannot be read.
TEST(BodyReadFailureTest, RawBodyOfAnUnreadableBodyThrows) {
  ParseInputs in = inputs("GET", "", "");
  in.body_error = BodyReadError::TooLarge();
  in.content_length.reset();
  ParseState s(std::move(in));
  EXPECT_THROW(s.RawBody(), errors::Fault);
  EXPECT_NO_THROW(s.QueryMap());
  EXPECT_NO_THROW(s.FormMap());  // a GET without Content-Type has no form to read
  EXPECT_THROW(s.BodyMap(), errors::Fault);
  EXPECT_THROW(s.RequestData(), errors::Fault);

  ParseInputs post_in = inputs("POST", "", "");
  post_in.body_error = BodyReadError::TooLarge();
  post_in.content_length.reset();
  ParseState post(std::move(post_in));
  EXPECT_THROW(post.FormMap(), errors::Fault);  // other methods fall back to the body map
  // Asked again to make sure that the failure is remembered and the second call does not return an
  // empty map.
  EXPECT_THROW(post.FormMap(), errors::Fault);
}

// The path depends on the process id alone, so tests in one process reuse it; TearDown has to
// remove it or the next count would start too high.
class SpillDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vesk-state-test-" + std::to_string(platform::ProcessId()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::size_t count() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++n;
    return n;
  }
  ParseInputs multipart(std::string body) {
    ParseInputs in = inputs("POST", kMultipart, std::move(body));
    in.form_parsing_memory = 4;
    in.temp_dir = dir_;
    return in;
  }
  fs::path dir_;
};

const std::string kUpload =
    "--B\r\nContent-Disposition: form-data; name=\"up\"; filename=\"big.bin\"\r\n\r\n0123456789abcdef\r\n--B--";

// SetParam changes the merged data but must not cause the form to be parsed again, which would
// show as a second file. Moving the state hands the spilled file over without a copy, and the file
// goes when the block destroys both states.
TEST_F(SpillDirTest, UploadsSpilledOnceAndRemovedWithTheState) {
  {
    ParseState s(multipart(kUpload));
    EXPECT_EQ(data_json(s), R"({"up":{"contentType":"","filename":"big.bin","size":16}})");
    EXPECT_EQ(count(), 1u);
    s.SetParam("x", "y");
    s.RequestData();  // the form is not read again
    EXPECT_EQ(count(), 1u);
    ASSERT_NE(s.Multipart(), nullptr);
    std::string content;
    ASSERT_EQ(s.Multipart()->files.at("up").at(0).ReadAll(content), nullptr);
    EXPECT_EQ(content, "0123456789abcdef");
    ParseState moved = std::move(s);
    EXPECT_EQ(count(), 1u);
  }
  EXPECT_EQ(count(), 0u);
}

// The readers of every source name no password value in their failures: query strings, URL-encoded
// forms and unrecognised bodies (whose failure is ignored).
struct SecretCase {
  std::string name;
  ParseInputs in;
  std::string fault;  // the full text of the failure, or "" for none
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SecretCase. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const SecretCase& c, std::ostream* os) { *os << c.name; }

class PasswordFaultTest : public ::testing::TestWithParam<SecretCase> {};

TEST_P(PasswordFaultTest, ShowsTheMaskOnly) {
  ParseState s(GetParam().in);
  errors::ErrorPtr err = fault_of(s);
  if (GetParam().fault.empty()) {
    EXPECT_EQ(err, nullptr) << err->text();
    // No failure is expected here, yet the password text must not turn up in the data either.
    EXPECT_EQ(data_json(s).find("Secret"), std::string::npos);
    return;
  }
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), GetParam().fault);
  EXPECT_EQ(err->log_text(), GetParam().fault);
}

// The mask replaces the value and the escape in it whole, with six stars for both SecretQ6%zz and
// %zz, so its length tells nothing. It depends on the field name: in UrlEncodedFormOtherName the
// bad escape belongs to email, so %zz is shown, but the rest of that value is not.
// UnrecognisedBody expects no failure, because a text/plain GET body that cannot be read as
// parameters is ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, PasswordFaultTest,
    ::testing::Values(
        SecretCase{"Query", inputs("GET", "", "", "email=a&password=SecretQ6%zz"),
                   R"(Parse Query failed: URL decoding failed for "******": invalid URL escape "******")"},
        SecretCase{"UrlEncodedForm", inputs("POST", kForm, "email=a&password=SecretQ6%zz"),
                   R"(Parse URL-encoded form failed: invalid URL escape "******")"},
        SecretCase{"UrlEncodedFormOtherName", inputs("POST", kForm, "email=Secret%zz&password=pw"),
                   R"(Parse URL-encoded form failed: invalid URL escape "%zz")"},
        SecretCase{"UnrecognisedBody", inputs("GET", "text/plain", "email=a&password=SecretQ6%zz"), ""}),
    [](const ::testing::TestParamInfo<SecretCase>& param_info) { return param_info.param.name; });

// Cutting 4 characters leaves one dash of the closing --B--, so the reader has been given the full
// 16 bytes of content, past its budget of 4, but no delimiter after them. The count is taken while
// s is alive: the failure itself has to remove the file.
TEST_F(SpillDirTest, FailedMultipartLeavesNoFile) {
  ParseState s(multipart(kUpload.substr(0, kUpload.size() - 4)));
  errors::ErrorPtr err = fault_of(s);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(), "Parse multipart form failed: the body ends before the closing boundary");
  EXPECT_EQ(count(), 0u);
}

}  // namespace
}  // namespace vesk::http
