#include "http/routing/dispatch.h"

#include <algorithm>
#include <array>

#include "http/routing/router.h"
#include "text/url.h"

namespace vesk::http {

std::string_view Dispatcher::LookupPath(const Request& r, std::string& storage) {
  std::string_view x = r.header().value(net::RequestHead::Common::url_path);
  if (!x.empty()) return x;
  // The path as sent, when its escapes are not the canonical ones (so "/test/%6Cogin" stays escaped).
  std::string_view raw = r.raw_path();
  if (raw.find('%') != std::string_view::npos) {
    std::string decoded;
    if (text::PercentDecode(raw, decoded) && text::EscapePath(decoded) != raw) {
      storage = raw;
      while (storage.size() > 1 && storage.back() == '/') storage.pop_back();
      return storage;
    }
  }
  return r.path();
}

MatchedItems Dispatcher::Lookup(const Request& r) {
  std::string_view method = r.method();
  if (method == "OPTIONS") {
    std::string_view announced = r.header_value("Access-Control-Request-Method");
    if (!announced.empty()) method = announced;
  }
  std::string path_storage;
  std::string_view path = LookupPath(r, path_storage);
  return r.router().Lookup(method, path, HostWithoutPort(r.header().value(net::RequestHead::Common::host)));
}

void Dispatcher::Finish(Request& r) {
  if (r.status() == 0) {
    if (r.served() || !r.buffer().empty()) {
      r.set_status(200);
    } else if (r.error()) {
      r.set_status(500);
      if (r.buffer().empty()) r.buffer() = r.error()->text();
    } else {
      r.set_status(404);
    }
  }
  std::array<char, 32> trace{};
  std::string_view trace_text;
  if (r.context().trace()) {
    trace = r.context().trace()->hex_digits();
    trace_text = std::string_view(trace.data(), trace.size());
  }
  r.response_headers().SetKnown("Trace-Id", trace_text);
  const std::string& agent = r.settings().server_agent;
  if (!agent.empty()) r.response_headers().SetKnown("Server", agent);
  if (r.taken_over() || r.header_sent()) return;
  if (r.status() != 200 && r.buffer().empty()) r.buffer().assign(ReasonPhrase(r.status()));
}

bool Dispatcher::Start(Request& r) {
  const ServerSettings& s = r.settings();
  const Router& router = r.router();
  // Exact rewrites of the URL path.
  if (!s.rewrites.empty()) {
    if (auto it = s.rewrites.find(r.path()); it != s.rewrites.end()) r.RewritePath(it->second);
  }
  // The path as it was before trimming, for the viewer; copied only when trimming changes it.
  const bool trims = r.path().empty() || (r.path().size() > 1 && r.path().back() == '/');
  std::string untrimmed_path;
  if (trims) {
    untrimmed_path = r.path();
    std::string_view trimmed = untrimmed_path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.remove_suffix(1);
    r.set_path(trimmed.empty() ? std::string("/") : std::string(trimmed));
  }
  const std::string_view untrimmed = trims ? std::string_view(untrimmed_path) : std::string_view(r.path());
  // Static files, then the viewer page, before any route.
  if (router.RunServeHooks(Router::HookPoint::BeforeRoutes, r, untrimmed)) return false;

  MatchedItems matched = Lookup(r);
  // Then the routes, then static directories: a directory answers only a path that no route serves.
  bool routed = std::any_of(matched->begin(), matched->end(),
                            [](const MatchedItem& m) { return m.item->type == ItemType::Handler; });
  if (!routed && router.RunServeHooks(Router::HookPoint::Unrouted, r, untrimmed)) return false;
  if (!matched->empty()) {
    r.set_matched(std::move(matched));
    // A chain that calls nothing (an unrouted path's, under pass-through middleware) runs here at once.
    return !r.RunChainWithoutCalls();
  }
  if (r.response_headers().empty() && r.status() == 0 && r.buffer().empty()) r.set_status(404);
  return false;
}

}  // namespace vesk::http
