// The path and query a request reads from its target: the raw forms are views of the head's target,
// the decoded path is a copy only where it differs; all stay readable after a take-over lets the head
// go, and requests one after the other on a thread (whose paths share their room) keep their own.
#include <chrono>
#include <string>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "http/request.h"
#include "http/routing/router.h"
#include "support/fake_stream.h"

namespace vesk::testing {
namespace {

struct TargetCase {
  const char* name;
  const char* target;
  const char* path;
  const char* raw_path;
  const char* raw_query;
};

const TargetCase kTargets[] = {
    {"Plain", "/test/login", "/test/login", "/test/login", ""},
    {"Query", "/a/b?x=1&y=%20", "/a/b", "/a/b", "x=1&y=%20"},
    {"EmptyQuery", "/a?", "/a", "/a", ""},
    {"Escaped", "/a%20b/%6Cogin?q", "/a b/login", "/a%20b/%6Cogin", "q"},
    {"BrokenEscapeStaysRaw", "/a%zz", "/a%zz", "/a%zz", ""},
    {"AbsoluteForm", "http://h:1/p/q?z", "/p/q", "/p/q", "z"},
    {"AbsoluteFormWithoutPath", "https://h", "/", "/", ""},
    {"LongerThanInPlace", "/bench/no-such-route/and/some/more", "/bench/no-such-route/and/some/more",
     "/bench/no-such-route/and/some/more", ""},
    {"Empty", "", "/", "", ""},
};

net::RequestHead head_for(std::string_view target) {
  net::RequestHead head;
  head.reserve(64 + target.size(), 1);
  head.method(boost::beast::http::verb::get);
  head.target(target);
  head.insert("Host", "h");
  return head;
}

class RequestTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(RequestTargetTest, PathAndQuery) {
  const TargetCase& c = GetParam();
  http::ServerSettings settings;
  http::Router router(settings);
  asio::io_context io;
  FakeStream stream(io.get_executor());
  http::Request req(settings, router, head_for(c.target), {}, std::nullopt, {.stream = &stream},
                    std::chrono::steady_clock::now());
  EXPECT_EQ(req.path(), c.path);
  EXPECT_EQ(req.raw_path(), c.raw_path);
  EXPECT_EQ(req.raw_query(), c.raw_query);
  http::Request::TakeOver t = req.Hijack();
  ASSERT_FALSE(t.err);
  EXPECT_EQ(req.header().size(), 0u);  // the head is gone
  EXPECT_EQ(req.path(), c.path);
  EXPECT_EQ(req.raw_path(), c.raw_path);
  EXPECT_EQ(req.raw_query(), c.raw_query);
}

INSTANTIATE_TEST_SUITE_P(Targets, RequestTargetTest, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<TargetCase>& p) { return std::string(p.param.name); });

TEST(RequestTarget, RequestsOneAfterTheOtherKeepTheirOwnPaths) {
  http::ServerSettings settings;
  http::Router router(settings);
  for (int round = 0; round < 2; ++round) {
    for (const TargetCase& c : kTargets) {
      http::Request req(settings, router, head_for(c.target), {}, std::nullopt, {}, std::chrono::steady_clock::now());
      EXPECT_EQ(req.path(), c.path) << c.name;
      EXPECT_EQ(req.raw_query(), c.raw_query) << c.name;
    }
  }
}

TEST(RequestTarget, ARewriteChangesBothPathForms) {
  http::ServerSettings settings;
  http::Router router(settings);
  http::Request req(settings, router, head_for("/old?q=1"), {}, std::nullopt, {}, std::chrono::steady_clock::now());
  req.RewritePath("/new path");
  EXPECT_EQ(req.path(), "/new path");
  EXPECT_EQ(req.raw_path(), "/new%20path");
  EXPECT_EQ(req.raw_query(), "q=1");
}

}  // namespace
}  // namespace vesk::testing
