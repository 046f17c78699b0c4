// The middleware chain goes on past an item that only passes the request on without calling its
// handler, with the same outcome as calling it: the items after it run in order, and the status is
// settled as the chain's end settles it.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "http/request.h"
#include "http/routing/router.h"
#include "support/io_run.h"

namespace vesk::testing {
namespace {

namespace asio = boost::asio;
using http::ItemType;

struct ChainCase {
  const char* name;
  std::vector<ItemType> items;  // each Middleware but the first is plain; the first passes through
  std::vector<std::string> ran;
  int status;
};

const ChainCase kCases[] = {
    {"PassThroughThenMiddlewareThenHandler",
     {ItemType::Middleware, ItemType::Middleware, ItemType::Handler},
     {"middleware 1", "handler 2"},
     200},
    {"PassThroughThenHandler", {ItemType::Middleware, ItemType::Handler}, {"handler 1"}, 200},
    {"PassThroughAlone", {ItemType::Middleware}, {}, 404},
};

class ChainTest : public ::testing::TestWithParam<ChainCase> {};

// The matched items of a case; `ran` records the items called.
http::MatchedItems MakeItems(const ChainCase& c, std::vector<std::string>& ran,
                             std::vector<std::unique_ptr<http::ChainItem>>& items) {
  auto matched = std::make_shared<std::vector<http::MatchedItem>>();
  for (std::size_t i = 0; i < c.items.size(); ++i) {
    auto item = std::make_unique<http::ChainItem>();
    item->type = c.items[i];
    item->passes_through = i == 0;
    std::string label = (c.items[i] == ItemType::Handler ? "handler " : "middleware ") + std::to_string(i);
    item->handler = [&ran, label,
                     handler = c.items[i] == ItemType::Handler](http::Request& r) -> asio::awaitable<void> {
      ran.push_back(label);
      if (!handler) co_await r.Next();
    };
    matched->push_back(http::MatchedItem{.item = item.get(), .params = {}});
    items.push_back(std::move(item));
  }
  return matched;
}

std::unique_ptr<http::Request> MakeRequest(const http::ServerSettings& settings, const http::Router& router) {
  net::RequestHead head;
  head.method(boost::beast::http::verb::get);
  head.target("/x");
  head.version(11);
  return std::make_unique<http::Request>(settings, router, std::move(head), std::string(), std::nullopt,
                                         http::ConnectionInfo{}, std::chrono::steady_clock::now());
}

void RunNext(http::Request& req) {
  asio::io_context io;
  bool finished = false;
  Start(
      io.get_executor(), [&req]() { return req.Next(); }, &finished);
  ASSERT_TRUE(RunUntil(
      io, [&] { return finished; }, std::chrono::milliseconds(5000)));
}

// A case's chain, matched on a request of its own.
struct ChainRun {
  explicit ChainRun(const ChainCase& c) : router(settings), req(MakeRequest(settings, router)) {
    req->set_matched(MakeItems(c, ran, items));
  }
  std::vector<std::string> ran;  // the items called
  std::vector<std::unique_ptr<http::ChainItem>> items;
  http::ServerSettings settings;
  http::Router router;
  std::unique_ptr<http::Request> req;
};

TEST_P(ChainTest, PassThroughItemIsNotCalledAndTheRestRuns) {
  const ChainCase& c = GetParam();
  ChainRun run(c);
  RunNext(*run.req);
  EXPECT_EQ(run.ran, c.ran);
  EXPECT_EQ(run.req->status(), c.status);
}

// A chain that would call nothing runs at once, with Next's outcome; any other is left to Next whole.
TEST_P(ChainTest, RunsAtOnceOnlyWhenItCallsNothing) {
  const ChainCase& c = GetParam();
  ChainRun run(c);
  const bool at_once = run.req->RunChainWithoutCalls();
  EXPECT_EQ(at_once, c.ran.empty());
  EXPECT_TRUE(run.ran.empty());
  if (!at_once) {
    EXPECT_EQ(run.req->status(), 0);  // nothing done
    RunNext(*run.req);
  }
  EXPECT_EQ(run.ran, c.ran);
  EXPECT_EQ(run.req->status(), c.status);
}

INSTANTIATE_TEST_SUITE_P(Table, ChainTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ChainCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace vesk::testing
