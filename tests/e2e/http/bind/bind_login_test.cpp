// GET /test/login against the real binary: every way its two parameters can arrive (query, JSON, XML,
// form and multipart bodies), the values that bind to text, the bodies that are ignored, and the
// failures that end a request with 500. Each request is followed on the same connection by a second
// one, which proves that the body was consumed and the connection stays usable, except where the
// answer must close the connection.
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "support/server_process.h"

namespace vesk::testing {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Small enough that an oversize body costs nothing to send.
constexpr std::size_t kBodyLimit = 512;

// Sent straight behind a row's own request on the same connection. If the server left part of the
// first body unread, those bytes would run into this request line and the answer would not be
// kOkUser. Its Connection: close is what ends the connection in the rows that keep it open.
const std::string kFollowUp =
    "GET /test/login?email=user&password=pw HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";

// Takes the email as a finished JSON literal, quotes and escapes included, so each row spells out
// the exact escaping it expects: Ok(R"("user")") ends in "data":{"email":"user"}}.
std::string Ok(const std::string& email_json) {
  return R"({"message":"Login successful","data":{"email":)" + email_json + "}}";
}
const std::string kOkUser = Ok(R"("user")");
const std::string kEmailMissing = R"({"code":51,"message":"The Email field is required","data":null})";
const std::string kPasswordMissing = R"({"code":51,"message":"The Password field is required","data":null})";
const std::string kRejected = R"({"code":61,"message":"invalid email or password","data":null})";
const std::string kTooLarge = "Read from request Body failed: http: request body too large";

// The description that an uploaded file binds as, and a user whose email is exactly that text.
const std::string kFileEmail = R"({"contentType":"text/plain","filename":"a.txt","size":5})";

// Chooses how RequestBytes announces the body: by a Content-Length header, or as a single chunk
// followed by the end chunk.
enum class Framing { kLength, kChunked };

// One request and the answer it must get. The rows below fill it by position, so a new field
// belongs at the end with a default, or the existing rows change their meaning.
struct Row {
  std::string name;
  std::string target;
  Headers headers;
  std::string body;
  int status;
  // Compared with the whole body, byte for byte, so member order and spacing count.
  std::string answer;
  Framing framing = Framing::kLength;
  // Has an effect only with Framing::kLength, as the chunked branch of RequestBytes returns before
  // reading it.
  std::optional<std::size_t> declared_length;  // a Content-Length other than the body's size
  // Also keeps the follow-up request from being sent.
  bool half_close = false;                     // the client stops sending after the bytes above
  // The follow-up is still sent in these rows, but it must stay unanswered.
  bool closes = false;                         // the answer must end the connection
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of a dump of the object's bytes.
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

struct Part {
  std::string name;
  std::string content;
  std::string filename;  // empty: an ordinary field
  std::string content_type;
};

// Must not occur in a part's content behind a line break and two dashes, or the part would end
// there.
const std::string kBoundary = "b0undary";
const std::string kMultipartType = "multipart/form-data; boundary=" + kBoundary;

// Frames the parts as a multipart body without escaping anything: a quote in a name must come
// already escaped, as in the row OneFieldHoldingJson. An empty list gives the closing boundary
// alone.
std::string Multipart(const std::vector<Part>& parts) {
  std::string out;
  for (const Part& p : parts) {
    out += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (!p.filename.empty()) out += "; filename=\"" + p.filename + "\"";
    out += "\r\n";
    if (!p.content_type.empty()) out += "Content-Type: " + p.content_type + "\r\n";
    // The empty line ends the part's header. The line break after the content belongs to the next
    // boundary and not to the content, which is why the file "hello" is expected with size 5 and
    // not 7.
    out += "\r\n" + p.content + "\r\n";
  }
  // The two dashes behind the boundary mark the end of the form; the row Unterminated writes its
  // body by hand to leave them out.
  return out + "--" + kBoundary + "--\r\n";
}

// Chunk sizes are hexadecimal in HTTP: the 32 bytes of kJsonLogin are announced as "20".
std::string Hex(std::size_t n) {
  std::ostringstream out;
  out << std::hex << n;
  return out.str();
}

// Builds the bytes by hand instead of using an HTTP client, so that a row can send what a client
// would refuse to, such as a Content-Length larger than its body.
std::string RequestBytes(const Row& row) {
  std::string out = "GET " + row.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [k, v] : row.headers) out += k + ": " + v + "\r\n";
  if (row.framing == Framing::kChunked) {
    out += "Transfer-Encoding: chunked\r\n\r\n";
    // An empty body must write no chunk here, since a chunk of size 0 already means the end of the
    // body.
    if (!row.body.empty()) out += Hex(row.body.size()) + "\r\n" + row.body + "\r\n";
    return out + "0\r\n\r\n";
  }
  // ClientStopsEarly declares 50 while its body "email=user" has 10 bytes; the other rows declare
  // what they send.
  std::size_t length = row.declared_length.value_or(row.body.size());
  // Without a body the header is left out altogether, so the query rows are ordinary GET requests.
  if (length > 0) out += "Content-Length: " + std::to_string(length) + "\r\n";
  return out + "\r\n" + row.body;
}

// Cuts a stream of answers into the final answers, by their Content-Length.
std::vector<HttpResponse> SplitAnswers(std::string_view raw) {
  std::vector<HttpResponse> out;
  // Each round removes at least the four bytes of the header's end, so the loop comes to an end on
  // any input.
  while (!raw.empty()) {
    std::size_t end = raw.find("\r\n\r\n");
    // A header that was cut off is dropped, and the count of answers in the test then shows the
    // loss.
    if (end == std::string_view::npos) break;
    // The header is parsed alone first, because its Content-Length tells where this answer ends
    // and the next one begins.
    HttpResponse head = ParseResponse(std::string(raw.substr(0, end + 4)));
    // No Content-Length counts as no body, which fits "100 Continue".
    std::size_t length = head.Header("Content-Length") ? std::stoul(*head.Header("Content-Length")) : 0;
    // Held to the bytes that arrived, so an answer cut off in its body is still returned, with the
    // shorter body, and remove_prefix stays in range.
    std::size_t total = std::min(raw.size(), end + 4 + length);
    HttpResponse answer = ParseResponse(std::string(raw.substr(0, total)));
    if (answer.status >= 200) out.push_back(std::move(answer));  // "100 Continue" is no answer
    raw.remove_prefix(total);
  }
  return out;
}

// GoogleTest makes a suite of its own from each instantiation below, so each group of rows starts
// one server and shares it. That works because the rows only log in and leave the users as they
// are.
class BindLoginTest : public ::testing::TestWithParam<Row> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    // Besides "user", these emails are the exact texts that other values bind to: email[]=user
    // becomes ["user"], the JSON number 12.50 keeps its last zero. With such a user present the
    // login succeeds, and the answer shows the bound text.
    for (const std::string& email : {std::string("user"), std::string(R"(["user"])"), std::string("12.50"),
                                     std::string("true"), std::string(" "), kFileEmail}) {
      AddUser(dir_->path() / "users.db", email, "pw");
    }
    // Port 0 lets the system pick a free port, so runs side by side do not collide; WaitForPort
    // then finds out which one it was.
    dir_->Write("config.yaml",
                "server:\n  address: \"127.0.0.1:0\"\n  clientMaxBodySize: " + std::to_string(kBodyLimit) + "\n");
    server_ = new ServerProcess(ProcessOptions{.cwd = dir_->path()});
    port_ = server_->WaitForPort();
  }
  static void TearDownTestSuite() {
    // The server goes before the directory, as it runs inside it and uses the files there.
    delete server_;  // kills the process by its pid
    delete dir_;
  }

  // Static because the suite's set-up runs without a test object. Each instantiation sets these
  // anew after the one before has deleted its server and directory.
  static inline TempDir* dir_ = nullptr;
  static inline ServerProcess* server_ = nullptr;
  static inline int port_ = 0;
};

TEST_P(BindLoginTest, AnswersExactly) {
  // A server that did not start would fail each row with a connection error; this stops first and
  // shows what the server printed.
  ASSERT_GT(port_, 0) << server_->Stdout();
  const Row& row = GetParam();
  std::string request = RequestBytes(row);
  // A row that stops early must not get the follow-up: its missing 40 bytes would be filled from
  // it, and the body would look complete.
  if (!row.half_close) request += kFollowUp;
  Exchange ex = SendAndRead(port_, request, {.half_close = row.half_close});
  std::vector<HttpResponse> answers = SplitAnswers(ex.bytes);
  ASSERT_FALSE(answers.empty()) << ex.bytes;
  const HttpResponse& first = answers.front();
  EXPECT_EQ(first.status, row.status) << first.raw;
  EXPECT_EQ(first.body, row.answer) << first.raw;
  // Only the 500 answers are plain text. Missing fields (status 200) and a refused login (401) are
  // JSON like a success.
  EXPECT_EQ(first.Header("Content-Type"), row.status == 500 ? "text/plain; charset=utf-8" : "application/json");
  // Holds in each row, for one of two reasons: the follow-up asked for the close, or the first
  // answer had to close the connection itself.
  EXPECT_TRUE(ex.closed_by_server) << ex.bytes;
  if (row.closes || row.half_close) {
    EXPECT_EQ(first.Header("Connection"), "close") << first.raw;
    // The follow-up's bytes may have reached the server, but behind a body it gave up reading they
    // must not be taken for a request.
    EXPECT_EQ(answers.size(), 1u) << ex.bytes;
  } else {
    EXPECT_EQ(first.Header("Connection"), std::nullopt) << first.raw;
    // An ASSERT, since the next line reads the second answer.
    ASSERT_EQ(answers.size(), 2u) << ex.bytes;
    EXPECT_EQ(answers[1].body, kOkUser) << answers[1].raw;
  }
  EXPECT_EQ(first.body.find("\"pw\""), std::string::npos);  // the password is never echoed
}

// GoogleTest wants these names unique within one instantiation and made of letters and digits. The
// same name in two groups, such as ListOverText, is fine because the group's name is put in front.
std::string RowName(const ::testing::TestParamInfo<Row>& param_info) { return param_info.param.name; }

const Headers kJsonType{{"Content-Type", "application/json"}};
const Headers kFormType{{"Content-Type", "application/x-www-form-urlencoded"}};
const Headers kMultipart{{"Content-Type", kMultipartType}};
const std::string kJsonLogin = R"({"email":"user","password":"pw"})";

// Three kinds of failure are told apart: an empty or absent field is status 200 with code 51,
// wrong credentials are 401, and a query that cannot be parsed is 500. LastWins puts nobody first,
// so taking the first value would give 401. In SegmentWithoutEqualsIgnored the escape %zz does no
// harm only because the segment has no equals sign; BadEscape has one and fails.
INSTANTIATE_TEST_SUITE_P(
    Query, BindLoginTest,
    ::testing::Values(
        Row{"Plain", "/test/login?email=user&password=pw", {}, "", 200, kOkUser},
        Row{"ListBecomesJsonText", "/test/login?email[]=user&password=pw", {}, "", 200, Ok(R"("[\"user\"]")")},
        Row{"LastWins", "/test/login?email=nobody&email=user&password=pw", {}, "", 200, kOkUser},
        Row{"LooseName", "/test/login?E-Mail=user&password=pw", {}, "", 200, kOkUser},
        Row{"ExactNamePreferred", "/test/login?E-Mail=nobody&email=user&password=pw", {}, "", 200, kOkUser},
        Row{"EmptyEmail", "/test/login?email=&password=pw", {}, "", 200, kEmailMissing},
        Row{"SpaceEmailPasses", "/test/login?email=%20&password=pw", {}, "", 200, Ok(R"(" ")")},
        Row{"PlusIsSpace", "/test/login?email=+&password=pw", {}, "", 200, Ok(R"(" ")")},
        Row{"SegmentWithoutEqualsIgnored", "/test/login?password=pw&email%zz", {}, "", 200, kEmailMissing},
        Row{"NoParameters", "/test/login", {}, "", 200, kEmailMissing},
        Row{"OnlyEmail", "/test/login?email=user", {}, "", 200, kPasswordMissing},
        Row{"WrongPassword", "/test/login?email=user&password=nope", {}, "", 401, kRejected},
        Row{"UnknownUser", "/test/login?email=nobody&password=pw", {}, "", 401, kRejected},
        Row{"BadEscape",
            "/test/login?email=%zz&password=pw",
            {},
            "",
            500,
            R"(Parse Query failed: URL decoding failed for "%zz": invalid URL escape "%zz")"},
        Row{"ListOverText",
            "/test/login?email=a&email[]=b&password=pw",
            {},
            "",
            500,
            R"(Parse Query failed: expected a list for "email", but it holds a string)"},
        Row{"MapOverList",
            "/test/login?email[]=a&email[x]=b&password=pw",
            {},
            "",
            500,
            R"(Parse Query failed: expected a map for "email", but it holds a list)"}),
    RowName);

// The content decides and not the Content-Type, so the same JSON is read without a type and as
// text/plain. A null is a value: it replaces the query's email and the field counts as missing.
// JSON that is broken or is no object contributes nothing, so the query's values stay, and without
// a query the email is missing.
INSTANTIATE_TEST_SUITE_P(
    JsonBody, BindLoginTest,
    ::testing::Values(
        Row{"WithoutContentType", "/test/login", {}, kJsonLogin, 200, kOkUser},
        Row{"WithContentType", "/test/login", kJsonType, kJsonLogin, 200, kOkUser},
        Row{"AsPlainText", "/test/login", {{"Content-Type", "text/plain"}}, kJsonLogin, 200, kOkUser},
        Row{"Chunked", "/test/login", {}, kJsonLogin, 200, kOkUser, Framing::kChunked},
        Row{"AfterContinue", "/test/login", {{"Expect", "100-continue"}}, kJsonLogin, 200, kOkUser},
        Row{"SurroundedBySpace", "/test/login", {}, " \n\t" + kJsonLogin + "\r\n ", 200, kOkUser},
        Row{"OverridesQuery", "/test/login?email=nobody&password=nope", kJsonType, kJsonLogin, 200, kOkUser},
        Row{"Number", "/test/login", {}, R"({"email":12.50,"password":"pw"})", 200, Ok(R"("12.50")")},
        Row{"True", "/test/login", {}, R"({"email":true,"password":"pw"})", 200, Ok(R"("true")")},
        Row{"Null", "/test/login", {}, R"({"email":null,"password":"pw"})", 200, kEmailMissing},
        Row{"NullOverridesQuery", "/test/login?email=user&password=pw", {}, R"({"email":null})", 200, kEmailMissing},
        Row{"Broken", "/test/login", kJsonType, R"({"email":"user","password":pw})", 200, kEmailMissing},
        Row{"BrokenLeavesQuery", "/test/login?email=user&password=pw", kJsonType, R"({"email":"nobody",)", 200,
            kOkUser},
        Row{"ArrayIsNoObject", "/test/login?email=user&password=pw", kJsonType, R"([{"email":"nobody"}])", 200,
            kOkUser}),
    RowName);

// RepeatedElementIsList differs from repeated query names: if the last element won, the login
// would succeed with 200. The 401 shows that the two values bound to something that passes the
// required check but is no user's email.
INSTANTIATE_TEST_SUITE_P(
    XmlBody, BindLoginTest,
    ::testing::Values(
        Row{"RootReq", "/test/login", {}, "<req><email>user</email><password>pw</password></req>", 200, kOkUser},
        Row{"WithDeclaration",
            "/test/login",
            {{"Content-Type", "application/xml"}},
            R"(<?xml version="1.0" encoding="UTF-8"?>)"
            "\n<req>\n  <email>user</email>\n  <password>pw</password>\n</req>\n",
            200,
            kOkUser},
        Row{"RepeatedElementIsList",
            "/test/login",
            {},
            "<req><email>user</email><email>user</email><password>pw</password></req>",
            401,
            kRejected},
        Row{"Broken", "/test/login", {}, "<req><email>user</email><password>pw</req>", 200, kEmailMissing}),
    RowName);

// GET reads no URL-encoded form: such a body is read by its content, so a broken escape in it is ignored
// (a form reader would have failed the request).
INSTANTIATE_TEST_SUITE_P(
    FormBody, BindLoginTest,
    ::testing::Values(Row{"UrlEncoded", "/test/login", kFormType, "email=user&password=pw", 200, kOkUser},
                      Row{"WithoutContentType", "/test/login", {}, "email=user&password=pw", 200, kOkUser},
                      Row{"OverridesQuery", "/test/login?email=nobody", kFormType, "email=user&password=pw", 200,
                          kOkUser},
                      Row{"BadEscapeIgnored", "/test/login", kFormType, "email=%zz&password=pw", 200, kEmailMissing},
                      Row{"JsonSentAsForm", "/test/login", kFormType, kJsonLogin, 200, kOkUser}),
    RowName);

// A file binds as its JSON description, which is the email in kFileEmail. OneFieldHoldingJson
// sends a single field whose name is the JSON text and whose value is empty, and that name is read
// as the body. The rows with 500 leave the connection open, unlike the oversize ones below, since
// their bodies were read to the end.
INSTANTIATE_TEST_SUITE_P(
    MultipartBody, BindLoginTest,
    ::testing::Values(
        Row{"Fields", "/test/login", kMultipart, Multipart({{"email", "user"}, {"password", "pw"}}), 200, kOkUser},
        Row{"FileBesideFields", "/test/login", kMultipart,
            Multipart({{"email", "user"}, {"avatar", "hello", "a.txt", "text/plain"}, {"password", "pw"}}), 200,
            kOkUser},
        Row{"FileBindsItsDescription", "/test/login", kMultipart,
            Multipart({{"email", "hello", "a.txt", "text/plain"}, {"password", "pw"}}), 200,
            Ok(R"("{\"contentType\":\"text/plain\",\"filename\":\"a.txt\",\"size\":5}")")},
        Row{"ListField", "/test/login", kMultipart, Multipart({{"email[]", "user"}, {"password", "pw"}}), 200,
            Ok(R"("[\"user\"]")")},
        Row{"OneFieldHoldingJson", "/test/login", kMultipart,
            Multipart({{R"({\"email\":\"user\",\"password\":\"pw\"})", ""}}), 200, kOkUser},
        Row{"FieldsOverrideQuery", "/test/login?email=nobody&password=nope", kMultipart,
            Multipart({{"email", "user"}, {"password", "pw"}}), 200, kOkUser},
        Row{"NoBoundary",
            "/test/login",
            {{"Content-Type", "multipart/form-data"}},
            "email=user",
            500,
            "Parse multipart form failed: the Content-Type names no boundary"},
        Row{"Unterminated", "/test/login", kMultipart, "--" + kBoundary + "\r\nContent-Disposition: form-data", 500,
            "Parse multipart form failed: the body ends before the closing boundary"},
        Row{"ListOverText", "/test/login", kMultipart, Multipart({{"email", "a"}, {"email[]", "b"}}), 500,
            R"(Parse request parameters failed: expected a list for "email", but it holds a string)"}),
    RowName);

// The text in front of the padding has 27 bytes, so this is 27 + 512 = 539 bytes, over the limit
// by 27.
const std::string kOversize = "email=user&password=pw&pad=" + std::string(kBodyLimit, 'x');

// The last four values of most rows are framing, declared length, half close and close. A refused
// body may be partly unread, so the answer has to close the connection. LimitItselfIsAllowed pads
// with 512 - 27 = 485 bytes to exactly 512, which must pass and keep the connection open; together
// with kOversize it shows that the limit is inclusive.
INSTANTIATE_TEST_SUITE_P(
    BodyReadFailure, BindLoginTest,
    ::testing::Values(
        Row{"DeclaredOverLimit", "/test/login", {}, kOversize, 500, kTooLarge, Framing::kLength, {}, false, true},
        Row{"DeclaredOverLimitWithExpect",
            "/test/login",
            {{"Expect", "100-continue"}},
            kOversize,
            500,
            kTooLarge,
            Framing::kLength,
            {},
            false,
            true},
        Row{"ChunkedOverLimit", "/test/login", {}, kOversize, 500, kTooLarge, Framing::kChunked, {}, false, true},
        Row{"FormOverLimit", "/test/login", kFormType, kOversize, 500, kTooLarge, Framing::kLength, {}, false, true},
        Row{"JsonOverLimit",
            "/test/login",
            kJsonType,
            R"({"email":"user","pad":")" + kOversize + "\"}",
            500,
            kTooLarge,
            Framing::kLength,
            {},
            false,
            true},
        Row{"MultipartOverLimit",
            "/test/login",
            kMultipart,
            Multipart({{"email", kOversize}}),
            500,
            kTooLarge,
            Framing::kLength,
            {},
            false,
            true},
        Row{"LimitItselfIsAllowed",
            "/test/login",
            {},
            "email=user&password=pw&pad=" + std::string(kBodyLimit - 27, 'x'),
            200,
            kOkUser},
        Row{"ClientStopsEarly",
            "/test/login",
            {},
            "email=user",
            500,
            "Read from request Body failed, the Body might be closed or read manually from "
            "middleware/hook/other package previously: unexpected EOF",
            Framing::kLength,
            50,
            true,
            true}),
    RowName);

}  // namespace
}  // namespace vesk::testing
