// The router's handler lookup: the middleware entries first, then the one serving route of highest
// priority with the path parameters it took; a replaced route found at once; duplicates refused.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/request.h"
#include "http/routing/router.h"

namespace vesk::testing {
namespace {

namespace asio = boost::asio;

asio::awaitable<void> noop(http::Request&) { co_return; }

std::unique_ptr<http::RouteItem> item(http::ItemType type, std::string method, std::string pattern, std::string name) {
  auto i = std::make_unique<http::RouteItem>();
  i->type = type;
  i->method = std::move(method);
  i->compiled = http::PathPattern(pattern);
  i->pattern = std::move(pattern);
  i->handler = noop;
  i->handler_name = std::move(name);
  return i;
}

// The handler names of a lookup's items, with the parameters each took ("name{key=value}").
std::vector<std::string> names(const http::Router& router, const http::MatchedItems& matched) {
  std::vector<std::string> out;
  for (const http::MatchedItem& m : *matched) {
    std::string name = "?";
    for (const auto& i : router.items()) {
      if (i.get() == m.item) name = i->handler_name;
    }
    for (const auto& [key, value] : m.params) name += "{" + key + "=" + value.as_string() + "}";
    out.push_back(name);
  }
  return out;
}

struct LookupCase {
  std::string method, path;
  std::vector<std::string> found;
};

class RouterLookupTest : public ::testing::TestWithParam<LookupCase> {
 protected:
  RouterLookupTest() : router_(settings_) {
    // Entered out of priority order, and both ranked above the tracing middleware: the lookup still
    // gives the middleware first.
    EXPECT_EQ(router_.AddRoute(item(http::ItemType::Handler, "ALL", "/a/:x", "any-a"), "/a/:x"), nullptr);
    EXPECT_EQ(router_.AddRoute(item(http::ItemType::Handler, "GET", "/a/b", "get-ab"), "GET:/a/b"), nullptr);
  }

  http::ServerSettings settings_;
  http::Router router_;
};

TEST_P(RouterLookupTest, MiddlewareThenTheFirstServingRoute) {
  const LookupCase& c = GetParam();
  // Twice: the second answer comes from the cache and must be the same.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(names(router_, router_.Lookup(c.method, c.path, "Host")), c.found) << c.method << " " << c.path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RouterLookupTest,
    ::testing::Values(LookupCase{"GET", "/a/b", {"vesk/http.TracingMiddleware", "get-ab"}},
                      LookupCase{"POST", "/a/b", {"vesk/http.TracingMiddleware", "any-a{x=b}"}},
                      LookupCase{"GET", "//a//b", {"vesk/http.TracingMiddleware", "get-ab"}},  // runs of "/" reduced
                      LookupCase{"GET", "/a/c", {"vesk/http.TracingMiddleware", "any-a{x=c}"}},
                      LookupCase{"GET", "/A/b", {"vesk/http.TracingMiddleware"}},  // paths match case-sensitively
                      LookupCase{"GET", "/nothing", {"vesk/http.TracingMiddleware"}}));

TEST(RouterTest, ReplacedRouteIsFoundAtOnce) {
  http::ServerSettings settings;
  settings.route_over_write = true;
  http::Router router(settings);
  ASSERT_EQ(router.AddRoute(item(http::ItemType::Handler, "GET", "/r", "first"), "GET:/r"), nullptr);
  ASSERT_EQ(names(router, router.Lookup("GET", "/r", "h")),
            (std::vector<std::string>{"vesk/http.TracingMiddleware", "first"}));
  ASSERT_EQ(router.AddRoute(item(http::ItemType::Handler, "GET", "/r", "second"), "GET:/r"), nullptr);
  EXPECT_EQ(names(router, router.Lookup("GET", "/r", "h")),
            (std::vector<std::string>{"vesk/http.TracingMiddleware", "second"}));
  EXPECT_TRUE(router.has_routes());
}

TEST(RouterTest, DuplicateRouteIsRefusedWithoutOverwrite) {
  http::ServerSettings settings;
  http::Router router(settings);
  EXPECT_FALSE(router.has_routes());  // the tracing middleware is no route
  auto first = item(http::ItemType::Handler, "GET", "/r", "first");
  first->source = "a.cpp:1";
  ASSERT_EQ(router.AddRoute(std::move(first), "GET:/r"), nullptr);
  auto second = item(http::ItemType::Handler, "GET", "/r", "second");
  second->source = "b.cpp:2";
  errors::ErrorPtr err = router.AddRoute(std::move(second), "GET:/r");
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->own_text(), "duplicated route registry \"GET:/r\" at b.cpp:2 , already registered at a.cpp:1");
}

}  // namespace
}  // namespace vesk::testing
