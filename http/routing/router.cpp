/*
 * Turns recorded bindings into a priority-ordered list of route items and finds the ones that
 * match a request. Group runs a set-up callback whose bindings gather in bindings_; BuildRoutes
 * checks them and splits them by method, and AddRoute places each item. Lookup asks the thread's
 * memo, then the shared cache, and walks the items only when both miss. Its results point into
 * items_ without owning the items, so an item must not be destroyed while a cached result can
 * still be handed out.
 */
#include "http/routing/router.h"

#include <algorithm>

#include <fmt/format.h>

#include "http/request.h"
#include "http/routing/lookup_memo.h"
#include "http/routing/route_group.h"
#include "text/ascii.h"

namespace vesk::http {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kMethods = "GET,PUT,POST,DELETE,PATCH,HEAD,CONNECT,OPTIONS,TRACE";

std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return r;
}

// Expects upper case and compares whole words of the list, so "GE" fails, and so does the empty
// word that "GET," leaves after its comma.
bool valid_method(const std::string& m) {
  if (m == "ALL") return true;
  std::string_view list = kMethods;
  while (!list.empty()) {
    auto comma = list.find(',');
    if (list.substr(0, comma) == m) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// "//a///b" becomes "/a/b"; a trailing "/" stays.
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

Router::Router(const ServerSettings& settings) : settings_(settings) {
  auto tracing = std::make_unique<RouteItem>();
  tracing->type = ItemType::Middleware;
  tracing->method = "ALL";
  tracing->pattern = "/*";
  // The star has no name, so this entry matches any path that starts with "/" and adds no
  // parameter.
  tracing->compiled = PathPattern("/*");
  tracing->handler = TracingMiddleware;
  tracing->handler_name = "vesk/http.TracingMiddleware";
  tracing->after_take_over = AfterTakeOver::Quiet;  // it only passes the request on
  tracing->passes_through = true;
  items_.push_back(std::move(tracing));
}

void Router::Group(std::string_view prefix, const std::function<void(RouteGroup&)>& setup) {
  // "api" becomes "/api", while "" and "/" both end up empty, leaving JoinRoutePath to supply the
  // slash.
  std::string p(prefix);
  if (p.empty() || p.front() != '/') p.insert(p.begin(), '/');
  if (p == "/") p.clear();
  // The group lives on the stack and is gone when Group returns, so `setup` must not keep the
  // reference.
  RouteGroup g(*this, p);
  if (setup) setup(g);
}

void Router::AddBinding(Binding binding) { bindings_.push_back(std::move(binding)); }

errors::ErrorPtr Router::AddRoute(std::unique_ptr<RouteItem> item, const std::string& pattern_for_message) {
  // The whole list is searched for a duplicate before anything is inserted. A replacement takes
  // over the old slot, which still fits because an equal pattern has equal rank.
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    RouteItem& existing = **it;
    if (existing.type == ItemType::Handler && existing.method == item->method && existing.pattern == item->pattern &&
        existing.domain == item->domain) {
      if (settings_.route_over_write) {
        *it = std::move(item);
        // Cached results still point at the item just destroyed. Clearing drops the shared ones,
        // and the new generation makes each thread's memo miss.
        cache_.Clear();
        return nullptr;
      }
      return errors::New(fmt::format("duplicated route registry \"{}\" at {} , already registered at {}",
                                     pattern_for_message, item->source, existing.source));
    }
  }
  // Goes before the first item it outranks, or to the end when there is none; Lookup relies on
  // this order when it takes the first handler that matches.
  auto pos = std::find_if(items_.begin(), items_.end(), [&](const auto& e) { return Outranks(*item, *e); });
  items_.insert(pos, std::move(item));
  return nullptr;
}

errors::ErrorPtr Router::BuildRoutes() {
  // Taken out before the loop, so a binding is worked through once. After a refusal the items
  // already entered stay, and the remaining bindings are not taken up again.
  std::vector<Binding> pending;
  pending.swap(bindings_);
  for (Binding& b : pending) {
    for (HandlerSpec& h : b.handlers) {
      std::string method = "ALL";
      std::string path;
      if (h.explicit_path) {
        path = *h.explicit_path;
        method = h.explicit_method.empty() ? "ALL" : h.explicit_method;
      } else {
        path = "/" + NameToUri(h.method_name, settings_.name_to_uri_type);
      }
      if (h.typed) {
        std::string_view req = BaseTypeName(h.request_type_name);
        std::string_view res = BaseTypeName(h.result_type_name);
        // The length test must come first: for a shorter name the subtraction would wrap and
        // substr would throw. "LoginReq[T]" passes as "LoginReq".
        if (req.size() < 3 || req.substr(req.size() - 3) != "Req") {
          return errors::New(
              fmt::format("invalid struct naming for request: defined as \"{}\", but it should be named with \"Req\" "
                          "suffix like \"XxxReq\"",
                          h.request_type_name));
        }
        if (res.size() < 3 || res.substr(res.size() - 3) != "Res") {
          return errors::New(
              fmt::format("invalid struct naming for response: defined as \"{}\", but it should be named with \"Res\" "
                          "suffix like \"XxxRes\"",
                          h.result_type_name));
        }
        // A path from the record replaces the word made from the handler's name but is still
        // joined to the group prefix; empty fields keep what was chosen above.
        if (h.meta) {
          if (!h.meta->path.empty()) path = std::string(h.meta->path);
          if (!h.meta->method.empty()) method = std::string(h.meta->method);
        }
      }
      std::vector<std::string> methods;
      {
        // "get, post" yields two entries without the space, and each becomes a route item of its
        // own.
        std::string_view list = method;
        while (true) {
          auto comma = list.find(',');
          std::string one(text::TrimSpaceTab(list.substr(0, comma)));
          if (upper(one) == "ALL") one = "ALL";
          methods.push_back(one);
          if (comma == std::string_view::npos) break;
          list.remove_prefix(comma + 1);
        }
      }
      std::string full = JoinRoutePath(b.prefix, path);
      for (std::string& m : methods) {
        std::string um = upper(m);
        if (!valid_method(um)) {
          return errors::Text(
              fmt::format("invalid method value \"{}\", should be in \"{}\" or \"{}\"", m, kMethods, "ALL"));
        }
        if (full.empty() || full.front() != '/') {
          return errors::Text(fmt::format("invalid pattern \"{}\", URI should lead with '/'", full));
        }
        auto item = std::make_unique<RouteItem>();
        item->type = ItemType::Handler;
        item->method = um;
        item->pattern = full;
        item->compiled = PathPattern(full);
        item->server_name = settings_.name;
        // Copied, not moved, because the same handler and middleware go into an item for each
        // method.
        item->handler = h.func;
        item->handler_name = h.full_name;
        item->middleware = b.middleware;
        item->source = b.source;
        item->doc = h.doc;
        // "GET:/user" for a single method, plain "/user" for ALL.
        std::string message_pattern = (um == "ALL" ? std::string() : um + ":") + full;
        if (auto err = AddRoute(std::move(item), message_pattern)) return err;
      }
    }
  }
  return nullptr;
}

bool Router::has_routes() const {
  return std::any_of(items_.begin(), items_.end(), [](const auto& i) { return i->type == ItemType::Handler; });
}

MatchedItems Router::Lookup(std::string_view method, std::string_view path, std::string_view host) const {
  // One key buffer per thread: a cache hit allocates nothing.
  thread_local std::string key;
  LookupCache::MakeKey(key, method, path, host);
  LookupMemo& memo = LookupMemo::ThisThread();
  // The memo answers without the shared lock, but gives up after a set number of uses, so the
  // shared cache still sees that the key is in use and can expire it.
  if (auto remembered = memo.Get(cache_, key)) return remembered;
  if (auto cached = cache_.Get(key)) {
    memo.Put(cache_, key, cached);
    return cached;
  }

  // The key above holds the path as it came, so "/a//b" and "/a/b" are cached separately though
  // they match the same items.
  std::string reduced = reduce_slashes(path);
  auto found = std::make_shared<std::vector<MatchedItem>>();
  bool have_serving = false;
  for (const auto& item : items_) {
    if (item->method != "ALL" && item->method != method) continue;
    // Later handlers are skipped once one has matched, but the walk goes on because middleware may
    // stand further down the list.
    if (item->type != ItemType::Middleware && have_serving) continue;
    // Made anew for each item, so parameters left by a failed match are dropped with it.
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
    cache_.Put(key, found);
    memo.Put(cache_, key, found);
  }
  return found;
}

void Router::AddServeHook(HookPoint point, ServeHook hook) {
  (point == HookPoint::BeforeRoutes ? before_routes_ : unrouted_).push_back(std::move(hook));
}

bool Router::RunServeHooks(HookPoint point, Request& r, std::string_view untrimmed_path) const {
  // Stops at the first hook that answers; the later ones do not see the request.
  for (const ServeHook& hook : point == HookPoint::BeforeRoutes ? before_routes_ : unrouted_) {
    if (hook(r, untrimmed_path)) return true;
  }
  return false;
}

// Does nothing after the rest of the chain, so it hands back the chain's own awaitable: no frame of
// its own stays alive for the request's life (a chat request's lasts as long as the connection).
asio::awaitable<void> TracingMiddleware(Request& r) { return r.Next(); }

}  // namespace vesk::http
