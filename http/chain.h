// The middleware chain of one request: the items its handler lookup matched, run in order by "next"
// (`co_await r.Next()`). The routing folder finds the items (http/routing/router.h); running them is
// the request's own business, so this sits beside the request and knows nothing of routes.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "json/value.h"

namespace vesk::http {

class Request;

using HandlerFunc = std::function<boost::asio::awaitable<void>(Request&)>;

// What a middleware does with the rest of its run once a handler under it has taken the connection
// over. Quiet: nothing (it only passes a taken-over request on), so the chain may end at the take-over
// instead of when the taken-over connection ends, with the same effect.
enum class AfterTakeOver { MayAct, Quiet };

struct Middleware {
  std::string name;  // full name, shown in the route table
  HandlerFunc func;
  AfterTakeOver after_take_over = AfterTakeOver::MayAct;
};

enum class ItemType { Middleware, Handler, Hook };

// What the chain runs of a route item; the route item (http/routing/route.h) adds where it serves
// and where it was bound.
struct ChainItem {
  ItemType type = ItemType::Handler;
  HandlerFunc handler;
  std::vector<Middleware> middleware;                     // route-level, captured at binding time
  AfterTakeOver after_take_over = AfterTakeOver::MayAct;  // of a middleware item
  // A middleware item whose handler does nothing but call "next": the chain goes on past it in the
  // same call, without calling it, which has the same effect and costs no coroutine of its own.
  bool passes_through = false;
};

// A matched item of the handler lookup with the path parameters its pattern took.
struct MatchedItem {
  const ChainItem* item = nullptr;
  json::Object params;
};

using MatchedItems = std::shared_ptr<const std::vector<MatchedItem>>;

// Where one request stands in its chain. Belongs to the request, which runs on one task: no lock.
class MiddlewareChain {
 public:
  // Starts the chain over `matched`, in order.
  void Start(MatchedItems matched);
  // Runs the rest of the chain: hook items are skipped; an item's route-level middleware runs first,
  // one per call (each calls "next" itself to go on); a serving item sets the served flag and calls its
  // handler unless the chain was exited; a middleware item is called and continues by itself. Each call
  // is guarded: a handler exit ends only that call, any other failure becomes the request's error with
  // status 500. When the chain is used up or exited and no status is set, it becomes 200 if served, else
  // 404.
  boost::asio::awaitable<void> Next(Request& r);
  // Runs the rest of the chain at once, as Next would, when Next would call nothing (every item left is
  // a hook or a middleware item that passes through and has no route-level middleware): true then.
  // False, with nothing done, when an item is to be called: Next runs the chain.
  bool RunWithoutCalls(Request& r);

  // Ends the whole chain: no further item starts.
  void Exit() { exited_ = true; }
  bool exited() const { return exited_; }
  bool served() const { return served_; }
  bool has_items() const { return matched_ && !matched_->empty(); }
  // Whether the chain, while its serving handler runs, has nothing left that acts once that handler
  // has taken the connection over: every middleware it runs under is quiet after a take-over and no
  // middleware follows the handler. Then ending the chain at the take-over changes nothing.
  bool QuietAfterTakeOver() const;

 private:
  // The status of a chain used up or exited, when none is set.
  void SettleStatus(Request& r) const;

  MatchedItems matched_;
  std::size_t item_index_ = 0;
  std::size_t route_middleware_index_ = 0;
  bool served_ = false;
  bool exited_ = false;
};

}  // namespace vesk::http
