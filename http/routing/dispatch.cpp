#include "http/routing/dispatch.h"

#include "errors/error.h"
#include "http/apidoc/api_doc.h"
#include "http/routing/lookup_memo.h"
#include "http/server/server.h"
#include "http/static/files.h"
#include "text/url.h"

namespace vesk::http {

namespace asio = boost::asio;

namespace {

std::string reduce_slashes(std::string_view p) {
  std::string out;
  out.reserve(p.size());
  for (char c : p) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

}  // namespace

std::string_view Dispatcher::LookupPath(const Request& r, std::string& storage) {
  std::string_view x = r.header_value("x-url-path");
  if (!x.empty()) return x;
  // The path as sent, when its escapes are not the canonical ones (so "/test/%6Cogin" stays escaped).
  const std::string& raw = r.raw_path();
  if (raw.find('%') != std::string::npos) {
    std::string decoded;
    if (text::PercentDecode(raw, decoded) && text::EscapePath(decoded) != raw) {
      storage = raw;
      while (storage.size() > 1 && storage.back() == '/') storage.pop_back();
      return storage;
    }
  }
  return r.path();
}

std::shared_ptr<const std::vector<MatchedItem>> Dispatcher::Lookup(Request& r) {
  std::string_view method = r.method();
  if (method == "OPTIONS") {
    std::string_view announced = r.header_value("Access-Control-Request-Method");
    if (!announced.empty()) method = announced;
  }
  std::string path_storage;
  std::string_view path = LookupPath(r, path_storage);
  Server& server = r.server();
  // One key buffer per thread: a cache hit allocates nothing.
  thread_local std::string key;
  LookupCache::MakeKey(key, method, path, HostWithoutPort(r.header_value("Host")));
  LookupCache& cache = server.lookup_cache();
  LookupMemo& memo = LookupMemo::ThisThread();
  if (auto remembered = memo.Get(cache, key)) return remembered;
  if (auto cached = cache.Get(key)) {
    memo.Put(cache, key, cached);
    return cached;
  }

  std::string reduced = reduce_slashes(path);
  auto found = std::make_shared<std::vector<MatchedItem>>();
  bool have_serving = false;
  for (const auto& item : server.items()) {
    if (item->method != "ALL" && item->method != method) continue;
    if (item->type != ItemType::Middleware && have_serving) continue;
    MatchedItem m;
    m.item = item.get();
    if (!item->compiled.Match(reduced, &m.params)) continue;
    if (item->type == ItemType::Handler) have_serving = true;
    found->push_back(std::move(m));
  }
  // Middleware keeps registration order and comes before the serving item.
  std::stable_partition(found->begin(), found->end(),
                        [](const MatchedItem& m) { return m.item->type == ItemType::Middleware; });
  if (!found->empty()) {
    cache.Put(key, found);
    memo.Put(cache, key, found);
  }
  return found;
}

void Dispatcher::Failure(Request& r) {
  errors::ErrorPtr err;
  try {
    throw;
  } catch (const HandlerExit&) {
    return;
  } catch (...) {
    err = errors::FromCurrentException(errors::codes::InternalPanic, "exception recovered");
  }
  r.set_error(err);
  r.set_status(500);
  r.buffer() += err->text();
}

asio::awaitable<void> Dispatcher::Next(Request& r) {
  const auto& items = *r.matched_;
  while (!r.chain_exit_ && r.item_index_ < items.size()) {
    const MatchedItem& m = items[r.item_index_];
    if (m.item->type == ItemType::Hook) {
      ++r.item_index_;
      continue;
    }
    r.route_params_ = m.params;
    if (r.route_mw_index_ < m.item->middleware.size()) {
      const Middleware& mw = m.item->middleware[r.route_mw_index_++];
      try {
        co_await mw.func(r);
      } catch (...) {
        Failure(r);
      }
      break;
    }
    ++r.item_index_;
    r.route_mw_index_ = 0;
    if (m.item->type == ItemType::Handler) {
      r.served_ = true;
      if (!r.chain_exit_) {
        try {
          co_await m.item->handler(r);
        } catch (...) {
          Failure(r);
          break;
        }
      }
    } else {
      try {
        co_await m.item->handler(r);
      } catch (...) {
        Failure(r);
      }
      break;
    }
  }
  if ((r.chain_exit_ || r.item_index_ >= items.size()) && r.status_ == 0) {
    r.status_ = r.served_ ? 200 : 404;
  }
}

void Dispatcher::Finish(Request& r) {
  if (r.status_ == 0) {
    if (r.served_ || !r.buffer_.empty()) {
      r.status_ = 200;
    } else if (r.error_) {
      r.status_ = 500;
      if (r.buffer_.empty()) r.buffer_ = r.error_->text();
    } else {
      r.status_ = 404;
    }
  }
  std::string trace = r.ctx_.trace() ? r.ctx_.trace()->hex() : std::string();
  r.headers_.Set("Trace-ID", std::move(trace));
  const std::string& agent = r.server_.settings().server_agent;
  if (!agent.empty()) r.headers_.Set("Server", agent);
  if (r.taken_over_ || r.header_sent_) return;
  if (r.status_ != 200 && r.buffer_.empty()) r.buffer_ = std::string(ReasonPhrase(r.status_));
}

asio::awaitable<void> Dispatcher::Serve(Request& r) {
  const ServerSettings& s = r.server_.settings();
  // Exact rewrites of the URL path.
  if (auto it = s.rewrites.find(r.path_); it != s.rewrites.end()) {
    r.path_ = it->second;
    r.raw_path_ = text::EscapePath(it->second);
  }
  // The path as it was before trimming, for the viewer; copied only when trimming changes it.
  const bool trims = r.path_.empty() || (r.path_.size() > 1 && r.path_.back() == '/');
  std::string untrimmed_path;
  if (trims) untrimmed_path = r.path_;
  while (r.path_.size() > 1 && r.path_.back() == '/') r.path_.pop_back();
  if (r.path_.empty()) r.path_ = "/";
  // Static files first, before any route.
  if (ServeStaticFile(r)) {
    Finish(r);
    co_return;
  }
  // The viewer's before-serve hook: its page and script end the request here.
  if (ServeViewer(r, trims ? untrimmed_path : r.path_)) {
    Finish(r);
    co_return;
  }

  r.matched_ = Lookup(r);
  // Then the routes, then static directories: a directory answers only a path that no route serves.
  bool routed = std::any_of(r.matched_->begin(), r.matched_->end(),
                            [](const MatchedItem& m) { return m.item->type == ItemType::Handler; });
  if (!routed && ServeStaticDirectory(r)) {
    Finish(r);
    co_return;
  }
  if (!r.matched_->empty()) {
    co_await Next(r);
  } else if (r.headers_.empty() && r.status_ == 0 && r.buffer_.empty()) {
    r.status_ = 404;
  }
  Finish(r);
}

// Does nothing after the rest of the chain, so it hands back the chain's own awaitable: no frame of
// its own stays alive for the request's life (a chat request's lasts as long as the connection).
asio::awaitable<void> TracingMiddleware(Request& r) { return r.Next(); }

}  // namespace vesk::http
