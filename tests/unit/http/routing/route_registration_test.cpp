// Turning bound controllers into routes: naming checks, method and path rules, duplicates, priority.
#include <gtest/gtest.h>

#include "http/routing/route_group.h"
#include "http/routing/router.h"
#include "http/server/server.h"

namespace vesk::testing {

struct GoodReq {};
struct GoodRes {};
struct BadRequest {};
struct BadResult {};
struct ManyReq {};
struct BadMethodReq {};

}  // namespace vesk::testing

// NAME is the text the naming checks report, independent of the C++ type T. The macro has to be
// used outside vesk::testing, because a specialisation of vesk::json::record must stand in a
// namespace that encloses the template, hence the namespace closed above and reopened below.
#define VESK_RECORD(T, NAME, PATH, METHOD)                           \
  template <>                                                        \
  struct vesk::json::record<vesk::testing::T> {                      \
    static constexpr std::string_view name = NAME;                   \
    static constexpr RouteMeta meta{.path = PATH, .method = METHOD}; \
    static constexpr auto fields = std::tuple<>();                   \
  };

VESK_RECORD(GoodReq, "GoodReq", "/good", "get")
VESK_RECORD(GoodRes, "GoodRes", "", "")
VESK_RECORD(BadRequest, "BadRequest", "/bad", "get")
VESK_RECORD(BadResult, "BadResult", "", "")
VESK_RECORD(ManyReq, "ManyReq", "/many", "get, Post ,all")
VESK_RECORD(BadMethodReq, "BadMethodReq", "/m", "FETCH")

namespace vesk::testing {

namespace asio = boost::asio;

// One controller shape serves every pairing of request and result, so each test picks the record
// it wants to see refused and pairs it with a good one.
template <class Req, class Res>
struct Ctl {
  asio::awaitable<http::Result<Res>> Handle(Context&, Req&) { co_return http::Result<Res>{}; }
};

}  // namespace vesk::testing

// The package, name and method name given here make up the handler name "vesk/tests.(&Ctl).Handle"
// that a test below expects.
template <class Req, class Res>
struct vesk::http::controller<vesk::testing::Ctl<Req, Res>> {
  static constexpr std::string_view name = "Ctl";
  static constexpr std::string_view package = "vesk/tests";
  static constexpr auto methods = std::make_tuple(method("Handle", &vesk::testing::Ctl<Req, Res>::Handle));
};

namespace vesk::testing {
namespace {

// The caller owns the server and passes it in, so that its router can still be read after the
// start. Errors from a bad record come back through Start, since Bind's outcome is not looked at
// here.
template <class Req, class Res>
errors::ErrorPtr start_with(http::Server& s, std::string_view prefix = "/g") {
  s.settings().address = "127.0.0.1:0";
  s.settings().dump_router_map = false;
  s.Group(prefix, [](http::RouteGroup& g) { g.Bind(std::make_shared<Ctl<Req, Res>>()); });
  return s.Start();
}

// "BadRequest" does contain "Req", but it ends in "uest": the check is on the suffix. The result
// record is a good one, so only the request can cause the refusal.
TEST(RouteRegistration, RequestRecordNameMustEndInReq) {
  http::Server s;
  auto err = start_with<BadRequest, GoodRes>(s);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->own_text(),
            "invalid struct naming for request: defined as \"BadRequest\", but it should be named with \"Req\" "
            "suffix like \"XxxReq\"");
}

// Here too "Res" occurs inside "BadResult" without ending it.
TEST(RouteRegistration, ResultRecordNameMustEndInRes) {
  http::Server s;
  auto err = start_with<GoodReq, BadResult>(s);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->own_text(),
            "invalid struct naming for response: defined as \"BadResult\", but it should be named with \"Res\" "
            "suffix like \"XxxRes\"");
}

TEST(RouteRegistration, MethodOutsideTheListIsRefused) {
  http::Server s;
  auto err = start_with<BadMethodReq, GoodRes>(s);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->text(),
            "invalid method value \"FETCH\", should be in \"GET,PUT,POST,DELETE,PATCH,HEAD,CONNECT,OPTIONS,TRACE\" "
            "or \"ALL\"");
}

TEST(RouteRegistration, MethodListRegistersOneRoutePerName) {
  http::Server s;
  // The extra parentheses keep the comma between the template arguments from splitting the macro's
  // arguments.
  ASSERT_EQ((start_with<ManyReq, GoodRes>(s)), nullptr);
  std::vector<std::string> methods;
  for (const auto& item : s.router().items()) {
    if (item->type == http::ItemType::Handler) {
      EXPECT_EQ(item->pattern, "/g/many");
      EXPECT_EQ(item->handler_name, "vesk/tests.(&Ctl).Handle");
      methods.push_back(item->method);
    }
  }
  // The names are sorted so that the test does not depend on the order of the router's items.
  // "get, Post ,all" comes out trimmed and in upper case, and ALL stays one route of its own
  // instead of being spread over the single methods.
  std::sort(methods.begin(), methods.end());
  EXPECT_EQ(methods, (std::vector<std::string>{"ALL", "GET", "POST"}));
  s.Shutdown("interrupt");
}

TEST(RouteRegistration, PrefixRules) {
  http::Server s;
  // The prefix lacks its leading slash and ends in two; joined with "/good" it must still read
  // "/nested/good".
  ASSERT_EQ((start_with<GoodReq, GoodRes>(s, "nested//")), nullptr);
  bool found = false;
  for (const auto& item : s.router().items()) {
    if (item->type == http::ItemType::Handler) {
      EXPECT_EQ(item->pattern, "/nested/good");
      found = true;
    }
  }
  // Without this check the test would pass even if the loop met no handler at all.
  EXPECT_TRUE(found);
  s.Shutdown("interrupt");
}

// A route takes the middleware its group has at the moment of Bind, so the order of calls inside
// the group decides what runs.
TEST(RouteRegistration, MiddlewareAppendedAfterBindingDoesNotReachTheRoute) {
  http::Server s;
  s.settings().address = "127.0.0.1:0";
  s.settings().dump_router_map = false;
  auto noop = [](http::Request& r) -> asio::awaitable<void> { co_await r.Next(); };
  s.Group("/g", [&](http::RouteGroup& g) {
    g.Middleware("first", noop);
    g.Bind(std::make_shared<Ctl<GoodReq, GoodRes>>());
    g.Middleware("late", noop);
  });
  ASSERT_EQ(s.Start(), nullptr);
  for (const auto& item : s.router().items()) {
    if (item->type != http::ItemType::Handler) continue;
    // This has to be an ASSERT, because the next line reads element 0 and an empty list must stop
    // the test first.
    ASSERT_EQ(item->middleware.size(), 1u);
    EXPECT_EQ(item->middleware[0].name, "first");
  }
  s.Shutdown("interrupt");
}

struct JoinCase {
  std::string prefix, path, full;
};
class JoinTest : public ::testing::TestWithParam<JoinCase> {};
TEST_P(JoinTest, BuildsTheFullPath) {
  EXPECT_EQ(http::JoinRoutePath(GetParam().prefix, GetParam().path), GetParam().full);
}
// Slash runs inside the prefix shrink as well: "/a//b" with "c" gives "/a/b/c".
INSTANTIATE_TEST_SUITE_P(
    Table, JoinTest,
    ::testing::Values(JoinCase{"/test", "/login", "/test/login"}, JoinCase{"/test", "login", "/test/login"},
                      JoinCase{"/test", "//login//", "/test/login"}, JoinCase{"", "/", "/"}, JoinCase{"", "", "/"},
                      JoinCase{"/websocket", "/Websocket", "/websocket/Websocket"}, JoinCase{"/a//b", "c", "/a/b/c"}));

// The pattern text and its compiled form come from the same string, so a comparison sees a
// consistent item whichever of the two it reads.
http::RouteItem item(std::string pattern, std::string method, http::ItemType type = http::ItemType::Handler) {
  http::RouteItem i;
  i.pattern = pattern;
  i.compiled = http::PathPattern(pattern);
  i.method = method;
  i.type = type;
  return i;
}

TEST(RoutePriority, RulesInOrder) {
  using http::Outranks;
  auto mw = item("/*", "ALL", http::ItemType::Middleware);
  EXPECT_TRUE(Outranks(mw, item("/a/b", "GET")));
  // An item never outranks itself, as a strict ordering used for sorting requires.
  EXPECT_FALSE(Outranks(mw, mw));
  EXPECT_TRUE(Outranks(item("/a/b", "GET"), item("/ab", "GET")));      // more slashes
  // Slashes are equal here, two each, so the literal text decides: "/a/bc" is longer than the
  // "/a/" left beside the parameter.
  EXPECT_TRUE(Outranks(item("/a/bc", "GET"), item("/a/:x", "GET")));   // longer literal part
  EXPECT_TRUE(Outranks(item("/a/{x}", "GET"), item("/a/:x", "GET")));  // more {name} parts
  EXPECT_TRUE(Outranks(item("/a", "GET"), item("/a", "ALL")));         // a method other than ALL
  // With pattern and method equal, a handler goes before a hook; the next line checks the reverse.
  EXPECT_TRUE(Outranks(item("/a", "ALL"), item("/a", "ALL", http::ItemType::Hook)));
  EXPECT_FALSE(Outranks(item("/a", "ALL", http::ItemType::Hook), item("/a", "ALL")));
}

struct MatchCase {
  std::string pattern, path;
  bool match;
};
class MatchTest : public ::testing::TestWithParam<MatchCase> {};
TEST_P(MatchTest, MatchesTheWholePathCaseSensitively) {
  EXPECT_EQ(http::PathPattern(GetParam().pattern).Match(GetParam().path, nullptr), GetParam().match);
}
INSTANTIATE_TEST_SUITE_P(
    Table, MatchTest,
    ::testing::Values(MatchCase{"/test/login", "/test/login", true}, MatchCase{"/test/login", "/Test/login", false},
                      MatchCase{"/test/login", "/test/login/x", false}, MatchCase{"/test/login", "/test", false},
                      MatchCase{"/*", "/", true}, MatchCase{"/*", "/a/b/c", true}, MatchCase{"/u/{id}", "/u/7", true},
                      MatchCase{"/u/:id", "/u/", false}, MatchCase{"/", "/", true}, MatchCase{"/", "/a", false}));

}  // namespace
}  // namespace vesk::testing
