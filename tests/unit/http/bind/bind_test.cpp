/*
 * Drives binding from a raw request to a validated record. A Request is turned into a ParseState
 * by state_of, and BindAndValidate parses it, fills the record and checks its rules. Failures come
 * back in two ways: conversion and validation errors are returned, while failures to read or parse
 * the request are thrown as errors::Fault. The helper bind folds both into one Outcome, so the
 * query and body tables can share a single test that binds twice on the same state.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http/bind/bind.h"
#include "json/writer.h"

namespace vesk::http::bindtest {

struct LoginReq {
  std::string Email;
  std::string Password;
};

// Age starts at 0 and is required, which lets a test tell a sent 0 from a missing value.
struct AgeReq {
  int Age = 0;
};

// Has no fields to fill, so anything that fails while binding it comes from reading the request
// itself.
struct EmptyReq {};

}  // namespace vesk::http::bindtest

namespace vesk::json {
using namespace vesk::http::bindtest;

template <>
struct record<LoginReq> {
  static constexpr std::string_view name = "LoginReq";
  static constexpr RouteMeta meta{.path = "/login", .method = "get"};
  static constexpr auto fields =
      std::make_tuple(field("Email", &LoginReq::Email, {.json = "email", .v = "required", .dc = "email"}),
                      field("Password", &LoginReq::Password, {.json = "password", .v = "required", .dc = "password"}));
};

template <>
struct record<AgeReq> {
  static constexpr std::string_view name = "AgeReq";
  static constexpr auto fields = std::make_tuple(field("Age", &AgeReq::Age, {.json = "age", .v = "required"}));
};

template <>
struct record<EmptyReq> {
  static constexpr std::string_view name = "EmptyReq";
  static constexpr RouteMeta meta{.path = "/Websocket", .method = "get"};
  static constexpr auto fields = std::make_tuple();
};

}  // namespace vesk::json

namespace vesk::http {
namespace {

using namespace bindtest;

// The tables use designated initializers, which must follow the declaration order, so moving a
// member breaks them.
struct Request {
  std::string method = "GET";
  std::string content_type;
  std::string body;
  std::string query;
  std::optional<BodyReadError> body_error;
};

ParseState state_of(const Request& r) {
  ParseInputs in;
  in.method = r.method;
  in.content_type = r.content_type;
  in.body = r.body;
  in.raw_query = r.query;
  in.content_length = static_cast<std::int64_t>(r.body.size());
  // With a read error the body stays empty, so the length is set apart from it: 9 * 1024 * 1024 =
  // 9437184 bytes are announced, and the request still counts as one that has a body.
  if (r.body_error) {
    in.body_error = r.body_error;
    in.content_length = 9 * 1024 * 1024;
  }
  return ParseState(std::move(in));
}

// The tables fill this by position: in {"", "x", kEmailMissing, "", 51} the fourth item is the
// empty fault and 51 the code. New members belong at the end.
struct Outcome {
  std::string email;
  std::string password;
  std::string error;  // validation message; empty: valid
  std::string fault;  // text of a parse failure; empty: none
  int code = 0;       // code of the error or fault
};

// Only errors::Fault is caught; another exception leaves the helper and fails the test. The record
// is copied after the try block, so its content is kept after a returned error and after a thrown
// one alike.
Outcome bind(ParseState& s, LoginReq& req) {
  Outcome o;
  try {
    if (errors::ErrorPtr err = BindAndValidate(s, req)) {
      o.error = err->text();
      o.code = errors::CodeOf(err).number;
    }
  } catch (const errors::Fault& f) {
    o.fault = f.error()->text();
    o.code = errors::CodeOf(f.error()).number;
  }
  o.email = req.Email;
  o.password = req.Password;
  return o;
}

struct LoginCase {
  std::string name;
  Request request;
  Outcome expected;
};

class BindLoginTest : public ::testing::TestWithParam<LoginCase> {};

TEST_P(BindLoginTest, BindsAndValidatesTwiceTheSame) {
  const LoginCase& c = GetParam();
  ParseState s = state_of(c.request);
  LoginReq req;
  // State and record are both reused, so the second round also shows that parsing again neither
  // loses nor doubles data.
  for (int round = 0; round < 2; ++round) {  // the handler binds once more on the same request
    Outcome got = bind(s, req);
    // What the record holds after a fault is left open; the error, the fault and the code are
    // still compared.
    if (c.expected.fault.empty()) {
      EXPECT_EQ(got.email, c.expected.email) << "round " << round;
      EXPECT_EQ(got.password, c.expected.password) << "round " << round;
    }
    EXPECT_EQ(got.error, c.expected.error) << "round " << round;
    EXPECT_EQ(got.fault, c.expected.fault) << "round " << round;
    EXPECT_EQ(got.code, c.expected.code) << "round " << round;
  }
}

std::string case_name(const ::testing::TestParamInfo<LoginCase>& param_info) { return param_info.param.name; }

const std::string kEmailMissing = "The Email field is required";
const std::string kPasswordMissing = "The Password field is required";
// The file content is 0x89, P, N, G, CR, LF, 0x1a and LF, which makes eight bytes; the CR LF that
// follows belongs to the boundary.
const std::string kMultipartLogin =
    "--b0\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\nm@x\r\n"
    "--b0\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\npw\r\n"
    "--b0\r\nContent-Disposition: form-data; name=\"avatar\"; filename=\"me.png\"\r\nContent-Type: image/png\r\n\r\n"
    "\x89PNG\r\n\x1a\n\r\n--b0--\r\n";

// Only the first failing field is reported, so an empty request names Email alone. In
// SegmentWithoutEquals the part "email%zz" has no equals sign and is skipped, so its bad escape
// does no harm, while the same escape in a value ends in a fault with code 53. A single space
// counts as a value.
INSTANTIATE_TEST_SUITE_P(
    Query, BindLoginTest,
    ::testing::Values(
        LoginCase{"Both", {.query = "email=user&password=x"}, {"user", "x"}},
        LoginCase{"LastWins", {.query = "email=a&email=b&password=x"}, {"b", "x"}},
        LoginCase{"ListAsJson", {.query = "email[]=a&password=x"}, {R"(["a"])", "x"}},
        LoginCase{"LooseName", {.query = "E-Mail=a&password=x"}, {"a", "x"}},
        LoginCase{"EmptyEmail", {.query = "email=&password=x"}, {"", "x", kEmailMissing, "", 51}},
        LoginCase{"SpaceEmail", {.query = "email=%20&password=x"}, {" ", "x"}},
        LoginCase{"SegmentWithoutEquals", {.query = "password=x&email%zz"}, {"", "x", kEmailMissing, "", 51}},
        LoginCase{"BadEscape",
                  {.query = "email=%zz"},
                  {"", "", "", R"(Parse Query failed: URL decoding failed for "%zz": invalid URL escape "%zz")", 53}},
        LoginCase{"Neither", {}, {"", "", kEmailMissing, "", 51}},
        LoginCase{"OnlyEmail", {.query = "email=user1"}, {"user1", "", kPasswordMissing, "", 51}}),
    case_name);

// A body that looks like JSON but does not parse gives no fault: it adds no data, and the required
// rule then reports Email. Where body and query share a name, the body wins. An oversized body is
// a fault in both cases, but its text and code depend on who reads it: 50 for the plain read, 66
// for the form parser on POST.
INSTANTIATE_TEST_SUITE_P(
    Body, BindLoginTest,
    ::testing::Values(
        LoginCase{"JsonNoType", {.body = R"({"email":"j","password":"p"})"}, {"j", "p"}},
        LoginCase{"JsonWithType",
                  {.content_type = "application/json", .body = R"({"email":"j","password":"p"})"},
                  {"j", "p"}},
        LoginCase{"BodyOverridesQuery",
                  {.body = R"({"email":"body","password":"p"})", .query = "email=query"},
                  {"body", "p"}},
        LoginCase{"NumberText", {.body = R"({"email":12.50,"password":"p"})"}, {"12.50", "p"}},
        LoginCase{"TrueText", {.body = R"({"email":true,"password":"p"})"}, {"true", "p"}},
        LoginCase{"NullEmail", {.body = R"({"email":null,"password":"p"})"}, {"", "p", kEmailMissing, "", 51}},
        LoginCase{"BrokenJson", {.body = R"({"email":"j","password":"p")"}, {"", "", kEmailMissing, "", 51}},
        LoginCase{"BrokenJsonBraces", {.body = R"({"email":"j" "password":"p"})"}, {"", "", kEmailMissing, "", 51}},
        LoginCase{"Xml", {.body = "<req><email>x</email><password>p</password></req>"}, {"x", "p"}},
        LoginCase{"XmlProlog",
                  {.content_type = "text/xml",
                   .body = "<?xml version=\"1.0\"?><req><email>x</email><password>p</password></req>"},
                  {"x", "p"}},
        LoginCase{
            "Multipart", {.content_type = "multipart/form-data; boundary=b0", .body = kMultipartLogin}, {"m@x", "pw"}},
        LoginCase{"FormOnGetReadAsBody",
                  {.content_type = "application/x-www-form-urlencoded", .body = "email=f&password=p"},
                  {"f", "p"}},
        LoginCase{"TooLarge",
                  {.body_error = BodyReadError::TooLarge()},
                  {"", "", "", "Read from request Body failed: http: request body too large", 50}},
        LoginCase{"TooLargeForm",
                  {.method = "POST",
                   .content_type = "application/x-www-form-urlencoded",
                   .body_error = BodyReadError::TooLarge()},
                  {"", "", "", "Parse URL-encoded form failed: http: request body too large", 66}}),
    case_name);

TEST(BindTest, MultipartFileIsRequestData) {
  ParseState s = state_of({.content_type = "multipart/form-data; boundary=b0", .body = kMultipartLogin});
  LoginReq req;
  ASSERT_EQ(BindAndValidate(s, req), nullptr);
  // The record has no avatar member, so the upload is looked up in the parsed data, which stays
  // available after binding. The size of 8 is the length of the file content in kMultipartLogin.
  EXPECT_EQ(json::to_json(s.RequestData().at("avatar")), R"({"contentType":"image/png","filename":"me.png","size":8})");
}

// The code is 53, the same as for a bad query escape, but this error must arrive as a return
// value, so callers cannot tell by the code alone how a failure reaches them.
TEST(BindTest, ConversionFailureIsReturnedNotThrown) {
  ParseState s = state_of({.query = "age=old"});
  AgeReq req;
  errors::ErrorPtr err;
  ASSERT_NO_THROW(err = BindAndValidate(s, req));
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(errors::CodeOf(err).number, 53);
  EXPECT_EQ(err->text(), R"(cannot bind "old" to field Age: expected an integer in range)");

  // The text "0" is not empty, so it passes the required rule even though it gives Age the value
  // it has by default.
  ParseState zero = state_of({.query = "age=0"});
  EXPECT_EQ(BindAndValidate(zero, req), nullptr);  // 0 is a value
}

TEST(BindTest, RecordWithoutFieldsStillReadsTheRequest) {
  ParseState ok = state_of({.query = "anything=1"});
  EmptyReq req;
  EXPECT_EQ(BindAndValidate(ok, req), nullptr);
  // A percent sign without its two hex digits cannot be decoded; the fault shows that the query is
  // parsed even when no field asks for it.
  ParseState bad = state_of({.query = "a=%"});
  EXPECT_THROW(BindAndValidate(bad, req), errors::Fault);
}

TEST(BindTest, MiddlewareParamsTakePart) {
  ParseState s = state_of({.query = "email=q"});
  // The parameter is set before the first bind; the query holds no password, so the required rule
  // passes only if this value is merged into the request data.
  s.SetParam("password", "from-middleware");
  LoginReq req;
  ASSERT_EQ(BindAndValidate(s, req), nullptr);
  EXPECT_EQ(req.Password, "from-middleware");
}

}  // namespace
}  // namespace vesk::http
