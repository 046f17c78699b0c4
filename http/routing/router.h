// The routes of one server and what finds them: the bindings its groups record, the route items they
// become (in priority order), the handler lookup with its cache, and the serve hooks that may answer a
// request around the routes (static files, the API document's viewer).
//
// Routes and hooks are added only while the server is set up and started, from one thread; afterwards
// the router is only read, and Lookup is safe for concurrent access (the cache locks itself).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "errors/error.h"
#include "http/chain.h"
#include "http/routing/lookup_cache.h"
#include "http/routing/route.h"
#include "http/settings.h"

namespace vesk::http {

class RouteGroup;

class Router {
 public:
  // Where a serve hook runs: before the handler lookup (the files phase of static files, the viewer
  // page), or after it for a path that no route serves (the directories phase).
  enum class HookPoint { BeforeRoutes, Unrouted };
  // Answers the request or leaves it alone; true when it answered, and the request is then finished.
  // `untrimmed_path` is the URL path before its trailing "/" were trimmed.
  using ServeHook = std::function<bool(Request& r, std::string_view untrimmed_path)>;

  // Reads `settings` (the path word of handler names, route overwriting, the server name) whenever
  // bindings become routes; they must outlive the router. The tracing middleware is there from birth.
  explicit Router(const ServerSettings& settings);
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Registers a route group; the set-up steps run at once, in order. A prefix gets a leading "/", and
  // "/" alone means none.
  void Group(std::string_view prefix, const std::function<void(RouteGroup&)>& setup);
  // Records a binding; it becomes routes at the next BuildRoutes.
  void AddBinding(Binding binding);
  // Turns the bindings recorded since the last call into routes; the error is the first refusal (a
  // record's naming, a method, a pattern, a duplicate).
  errors::ErrorPtr BuildRoutes();
  // Enters one item in priority order. A route with the method, pattern and domain of an existing one
  // replaces it when `routeOverWrite` is on and is refused otherwise.
  errors::ErrorPtr AddRoute(std::unique_ptr<RouteItem> item, const std::string& pattern_for_message);

  // Every item in priority order, the middleware entries included.
  const std::vector<std::unique_ptr<RouteItem>>& items() const { return items_; }
  // Whether some route serves requests (middleware entries do not count).
  bool has_routes() const;

  // The matched items of a request for `method` on the lookup path `path` and `host` (without port):
  // the middleware entries in registration order, then the first serving route in priority order.
  // Results that hold an item are cached per method, path and host letter case aside.
  MatchedItems Lookup(std::string_view method, std::string_view path, std::string_view host) const;

  // Hooks run in the order they were added.
  void AddServeHook(HookPoint point, ServeHook hook);
  bool RunServeHooks(HookPoint point, Request& r, std::string_view untrimmed_path) const;

 private:
  const ServerSettings& settings_;
  std::vector<Binding> bindings_;
  std::vector<std::unique_ptr<RouteItem>> items_;
  mutable LookupCache cache_;  // locks itself
  std::vector<ServeHook> before_routes_;
  std::vector<ServeHook> unrouted_;
};

// The tracing middleware every router carries from birth.
boost::asio::awaitable<void> TracingMiddleware(Request& r);

}  // namespace vesk::http
