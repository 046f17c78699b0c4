/*
 * Runs a request through its matched items, with the position held in two indexes that move on
 * before each call. A middleware that calls Next thus continues the same walk from the following
 * step, and the outer call resumes from wherever the inner one stopped. Start supplies the items
 * and resets the position; until then there is nothing to run. Exceptions are caught around each
 * call, and the status is settled when a walk returns.
 */
#include "http/chain.h"

#include "errors/error.h"
#include "http/request.h"

namespace vesk::http {

namespace asio = boost::asio;

namespace {

// Called inside a catch block: a handler exit ends only the current call; anything else becomes the
// request's error, status 500 and the error's text as the body.
void recover(Request& r) {
  errors::ErrorPtr err;
  try {
    // Rethrows the exception being handled to sort it by type; with none being handled, this would
    // terminate the program.
    throw;
  } catch (const HandlerExit&) {
    return;
  } catch (...) {
    err = errors::FromCurrentException(errors::codes::InternalPanic, "exception recovered");
  }
  r.set_error(err);
  r.set_status(500);
  // Appended, so output already in the buffer stays ahead of the error text.
  r.buffer() += err->text();
}

}  // namespace

void MiddlewareChain::Start(MatchedItems matched) {
  matched_ = std::move(matched);
  item_index_ = 0;
  route_middleware_index_ = 0;
}

asio::awaitable<void> MiddlewareChain::Next(Request& r) {
  if (!matched_) co_return;
  const auto& items = *matched_;
  while (!exited_ && item_index_ < items.size()) {
    const MatchedItem& m = items[item_index_];
    if (m.item->type == ItemType::Hook) {
      ++item_index_;
      continue;
    }
    r.set_route_params(m.params);
    if (route_middleware_index_ < m.item->middleware.size()) {
      const Middleware& mw = m.item->middleware[route_middleware_index_++];
      try {
        co_await mw.func(r);
      } catch (...) {
        recover(r);
      }
      // One middleware per call of Next: what follows it runs only if it calls Next itself.
      break;
    }
    ++item_index_;
    route_middleware_index_ = 0;
    if (m.item->type == ItemType::Handler) {
      served_ = true;
      if (!exited_) {
        try {
          co_await m.item->handler(r);
        } catch (...) {
          recover(r);
          // A failed handler ends this walk, whereas one that returns lets the loop go on to later
          // items.
          break;
        }
      }
    } else {
      if (m.item->passes_through) continue;
      try {
        co_await m.item->handler(r);
      } catch (...) {
        recover(r);
      }
      break;
    }
  }
  SettleStatus(r);
}

bool MiddlewareChain::RunWithoutCalls(Request& r) {
  if (!matched_) return true;
  const auto& items = *matched_;
  if (!exited_) {
    // All remaining items are checked before anything changes, so a false result leaves the
    // position intact for Next.
    for (std::size_t i = item_index_; i < items.size(); ++i) {
      const ChainItem& item = *items[i].item;
      if (item.type == ItemType::Hook) continue;
      if (item.type != ItemType::Middleware || !item.passes_through || !item.middleware.empty()) return false;
    }
    // What Next does for each of these items: the item's parameters become the current ones.
    for (; item_index_ < items.size(); ++item_index_) {
      if (items[item_index_].item->type != ItemType::Hook) r.set_route_params(items[item_index_].params);
    }
    route_middleware_index_ = 0;
  }
  SettleStatus(r);
  return true;
}

void MiddlewareChain::SettleStatus(Request& r) const {
  // A status already set, such as 500 from recover, is kept. While items remain and the chain has
  // not exited, the status stays open.
  if ((exited_ || item_index_ >= matched_->size()) && r.status() == 0) r.set_status(served_ ? 200 : 404);
}

bool MiddlewareChain::QuietAfterTakeOver() const {
  if (!matched_ || exited_ || !served_ || item_index_ == 0 || route_middleware_index_ != 0) return false;
  const auto& items = *matched_;
  // Next steps past a handler before calling it: with the handler at index 2, item_index_ is 3
  // while it runs.
  const std::size_t serving = item_index_ - 1;
  if (items[serving].item->type != ItemType::Handler) return false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ChainItem& item = *items[i].item;
    if (item.type == ItemType::Hook) continue;
    if (i > serving) return false;  // runs when the handler returns
    if (item.type == ItemType::Middleware && item.after_take_over != AfterTakeOver::Quiet) return false;
  }
  for (const Middleware& mw : items[serving].item->middleware)
    if (mw.after_take_over != AfterTakeOver::Quiet) return false;
  return true;
}

}  // namespace vesk::http
