// One request's path through a real server on 127.0.0.1: routing rules, failures, status handling and
// the response envelope, proven on a test-only route group beside the program's routes.
#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "http/response/envelope.h"
#include "http/routing/route_group.h"
#include "http/server/server.h"
#include "support/in_process_server.h"
#include "support/server_process.h"

namespace vesk::testing {
namespace {

namespace asio = boost::asio;
using http::Request;

// The result set by /probe/record. Its default values reappear in that case's expected body, so
// change both together.
struct ProbeRecord {
  std::string Name = "probe";
  int Count = 3;
};

}  // namespace
}  // namespace vesk::testing

// The specialization belongs to vesk::json, so the testing namespace is closed before it and
// opened again after it. It has to come before the handler that passes a ProbeRecord to
// ResultRecord::Of, because a specialization must be declared before its first use.
template <>
struct vesk::json::record<vesk::testing::ProbeRecord> {
  using T = vesk::testing::ProbeRecord;
  static constexpr std::string_view name = "ProbeRecord";
  // The JSON names are lower case, unlike the members, and the order here is the order in the
  // answer: {"name":"probe","count":3}.
  static constexpr auto fields =
      std::make_tuple(field("Name", &T::Name, {.json = "name"}), field("Count", &T::Count, {.json = "count"}));
};

namespace vesk::testing {
namespace {

using Handler = std::function<void(Request&)>;

// Starts one server for a whole suite, not for each test. The tests written with TEST_F and each
// instantiation of DispatchTableTest are separate suites, so set-up and tear-down run once for
// each of them, and the static members are assigned anew every time.
class DispatchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = StartInProcessServer("default", [](http::Server& s) { AddProbeRoutes(s); });
    // Returns before the pointer is used if the start gave no server.
    ASSERT_NE(server_, nullptr);
    port_ = server_->ports().front();
  }

  // A route group of the test's own beside the program's: handlers that fail, throw or answer in every
  // way a handler can.
  static void AddProbeRoutes(http::Server& server) {
    server.Group("/probe", [](http::RouteGroup& g) {
      // This middleware makes the JSON envelope, so most handlers below only set a result, an
      // error or a status and write nothing themselves.
      g.Middleware(std::string(http::kEnvelopeMiddlewareName), http::MiddlewareHandlerResponse);
      // Wraps a plain function in the coroutine that BindFunc takes. The handler is captured by
      // value because the route outlives this call. With "/nan" the route is /probe/nan and its
      // name "probe/nan".
      auto add = [&](std::string path, Handler h) {
        g.BindFunc("GET", path, "probe" + path, [h](Request& r) -> asio::awaitable<void> {
          h(r);
          co_return;
        });
      };
      // Throws a character pointer, not a std::exception, so a handler of std::exception alone
      // would not catch it.
      add("/throw-text", [](Request&) { throw "boom"; });
      add("/throw-std", [](Request&) { throw std::runtime_error("bad thing"); });
      // Unlike the two above, the expected body is the error's own text, without the "exception
      // recovered: " prefix.
      add("/throw-coded",
          [](Request&) { throw errors::Fault(errors::NewCode(errors::codes::NotFound, "coded failure")); });
      add("/nothing", [](Request&) {});
      add("/record", [](Request& r) { r.set_result(http::ResultRecord::Of(std::make_shared<ProbeRecord>())); });
      add("/error-plain", [](Request& r) { r.set_error(errors::Text("plain failure")); });
      // Only a code is given; the message "Not Found" in the expected envelope comes from the
      // code.
      add("/error-65", [](Request& r) { r.set_error(errors::NewCode(errors::codes::NotFound)); });
      add("/error-cause", [](Request& r) {
        r.set_error(errors::WrapCode(errors::codes::InvalidParameter, errors::Text("inner"), "outer"));
      });
      add("/error-html", [](Request& r) { r.set_error(errors::New("<b>&</b>")); });
      add("/status-403", [](Request& r) { r.set_status(403); });
      add("/status-500", [](Request& r) { r.set_status(500); });
      // A body the handler has written itself must go out as it is, with no envelope around it.
      add("/own-body", [](Request& r) { http::WriteJson(r, std::string_view("{\"own\":true}")); });
      // JSON has no form for NaN, so this reaches the encoding failure inside WriteJson.
      add("/nan", [](Request& r) { http::WriteJson(r, std::nan("")); });
      // What was written before Exit is still sent, with status 200 and no envelope added.
      add("/exit-after-write", [](Request& r) {
        r.Write("partial");
        r.Exit();
      });
    });
  }

  static void TearDownTestSuite() {
    // Shutdown asks for the stop and Wait then holds the suite until it is done, so the next
    // suite's set-up does not overlap with it.
    server_->Shutdown("interrupt");
    server_->Wait();
    // Left allocated: its threads may still be finishing connections.
  }

  static inline http::Server* server_ = nullptr;
  static inline int port_ = 0;
};

// One request and the answer it must get. The cases fill the members by position, so a new member
// has to go where the existing lists still fit.
struct Case {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  int status;
  std::string body;
  std::string content_type;  // empty: not checked
};

class DispatchTableTest : public DispatchTest, public ::testing::WithParamInterface<Case> {};

// Besides each case's own values, checks what every answer here must carry, failures and 404s
// included: the server name and a trace id of 32 lower-case hex digits.
TEST_P(DispatchTableTest, AnswersAsExpected) {
  const Case& c = GetParam();
  HttpResponse r = HttpRequest(port_, c.method, c.target, c.headers);
  EXPECT_EQ(r.status, c.status) << r.raw;
  EXPECT_EQ(r.body, c.body) << r.raw;
  if (!c.content_type.empty()) {
    EXPECT_EQ(r.Header("Content-Type"), c.content_type);
  }
  auto trace = r.Header("Trace-Id");
  ASSERT_TRUE(trace.has_value()) << r.raw;
  EXPECT_EQ(trace->size(), 32u);
  EXPECT_EQ(trace->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(r.Header("Server"), "vesk");
}

// What /test/login answers when called without parameters. In the routing cases it proves that the
// request reached the login handler, even though the envelope reports an error.
const std::string kEmail = R"({"code":51,"message":"The Email field is required","data":null})";
const std::string kJson = "application/json";
const std::string kText = "text/plain; charset=utf-8";

// Repeated and trailing slashes do not matter, but the letter case of path and method does.
// Escapes are not decoded for matching: %6C is "l", yet /test/%6Cogin finds no route. An OPTIONS
// request is routed by the method named in Access-Control-Request-Method, and gets 404 without it.
// The x-url-path header, in any letter case, replaces the path, so /nothing reaches the login
// handler.
INSTANTIATE_TEST_SUITE_P(
    Routing, DispatchTableTest,
    ::testing::Values(
        Case{"GET", "/test/login", {}, 200, kEmail, kJson}, Case{"GET", "/test/login/", {}, 200, kEmail, kJson},
        Case{"GET", "//test//login", {}, 200, kEmail, kJson}, Case{"GET", "/test/login///", {}, 200, kEmail, kJson},
        Case{"GET", "/Test/login", {}, 404, "Not Found", kText},
        Case{"POST", "/test/login", {}, 404, "Not Found", kText},
        Case{"PUT", "/test/login", {}, 404, "Not Found", kText},
        Case{"get", "/test/login", {}, 404, "Not Found", kText},
        Case{"OPTIONS", "/test/login", {{"Access-Control-Request-Method", "GET"}}, 200, kEmail, kJson},
        Case{"OPTIONS", "/test/login", {}, 404, "Not Found", kText},
        Case{"GET", "/nothing", {{"x-url-path", "/test/login"}}, 200, kEmail, kJson},
        Case{"GET", "/nothing", {{"X-URL-PATH", "/test/login"}}, 200, kEmail, kJson},
        Case{"GET", "/test/%6Cogin", {}, 404, "Not Found", kText}, Case{"GET", "/nothing", {}, 404, "Not Found", kText},
        Case{"GET", "/", {}, 404, "Not Found", kText}));

// A thrown exception and a failed encoding give 500 with the text as a plain body, not an
// envelope.
INSTANTIATE_TEST_SUITE_P(
    Failures, DispatchTableTest,
    ::testing::Values(
        Case{"GET", "/probe/throw-text", {}, 500, "exception recovered: boom", kText},
        Case{"GET", "/probe/throw-std", {}, 500, "exception recovered: bad thing", kText},
        Case{"GET", "/probe/throw-coded", {}, 500, "coded failure", kText},
        Case{"GET", "/probe/nan", {}, 500, "WriteJson failed: json encoding failed: unsupported value: nan", ""},
        Case{"GET", "/probe/exit-after-write", {}, 200, "partial", ""}));

// An error set by the handler leaves the HTTP status at 200 and shows only in the code. A status
// set by the handler is kept, and the envelope takes its code and message from it: 403 gives 61
// and "Forbidden", 500 gives 64. An error without a code of its own gets 50, and a wrapped one
// joins its texts as "outer: inner".
INSTANTIATE_TEST_SUITE_P(
    Envelope, DispatchTableTest,
    ::testing::Values(
        Case{"GET", "/probe/nothing", {}, 200, R"({"code":0,"message":"","data":null})", kJson},
        Case{"GET", "/probe/record", {}, 200, R"({"code":0,"message":"","data":{"name":"probe","count":3}})", kJson},
        Case{"GET", "/probe/error-plain", {}, 200, R"({"code":50,"message":"plain failure","data":null})", kJson},
        Case{"GET", "/probe/error-65", {}, 200, R"({"code":65,"message":"Not Found","data":null})", kJson},
        Case{"GET", "/probe/error-cause", {}, 200, R"({"code":53,"message":"outer: inner","data":null})", kJson},
        Case{"GET",
             "/probe/error-html",
             {},
             200,
             R"({"code":50,"message":"\u003cb\u003e\u0026\u003c/b\u003e","data":null})",
             kJson},
        Case{"GET", "/probe/status-403", {}, 403, R"({"code":61,"message":"Forbidden","data":null})", kJson},
        Case{
            "GET", "/probe/status-500", {}, 500, R"({"code":64,"message":"Internal Server Error","data":null})", kJson},
        Case{"GET", "/probe/own-body", {}, 200, R"({"own":true})", kJson}));

// The GET route of the same path does not serve HEAD. A GET that finds no route has the body "Not
// Found"; the answer to HEAD must leave it out.
TEST_F(DispatchTest, HeadWithoutRouteAnswers404WithoutBody) {
  std::string raw = RawExchange(port_, "HEAD /test/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  HttpResponse r = ParseResponse(raw);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "");
  EXPECT_TRUE(r.Header("Trace-Id").has_value());
}

// A traceparent is version, trace id, parent id and flags, joined by dashes; the second part must
// come back as Trace-Id. An id of zeros only is invalid under the standard and must not be taken
// over.
TEST_F(DispatchTest, ValidTraceparentSetsTheTraceId) {
  HttpResponse r = HttpRequest(port_, "GET", "/nothing",
                               {{"traceparent", "00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01"}});
  EXPECT_EQ(r.Header("Trace-Id"), "4bf92f3577b34da6a3ce929d0e0e4736");
  HttpResponse bad = HttpRequest(port_, "GET", "/nothing",
                                 {{"traceparent", "00-00000000000000000000000000000000-00f067aa0ba902b7-01"}});
  EXPECT_NE(bad.Header("Trace-Id"), "00000000000000000000000000000000");
}

// Both requests are sent at once. The first does not ask for a close, so the connection has to
// stay open for the second, whose close ends the exchange. The different statuses, 404 then 200,
// show that the answers come in the order of the requests.
TEST_F(DispatchTest, KeepAliveServesSeveralRequestsOnOneConnection) {
  std::string two =
      "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\nGET /probe/nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  std::string raw = RawExchange(port_, two);
  auto first = raw.find("HTTP/1.1 404 Not Found");
  auto second = raw.find("HTTP/1.1 200 OK");
  EXPECT_NE(first, std::string::npos) << raw;
  EXPECT_NE(second, std::string::npos) << raw;
  EXPECT_LT(first, second);
}

// The third word is not an HTTP version, so the line cannot be parsed, and the server must close
// although the client did not ask for it.
TEST_F(DispatchTest, MalformedRequestLineGets400AndClose) {
  HttpResponse r = ParseResponse(RawExchange(port_, "NOT A REQUEST\r\n\r\n"));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.Header("Connection"), "close");
}

}  // namespace
}  // namespace vesk::testing
