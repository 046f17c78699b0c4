/*
 * Collects middleware and handlers under one prefix and hands them to the router as bindings. Bind
 * and BindFunc both end in Record, which copies the prefix and the middleware list, so the binding
 * does not depend on the group living on.
 */
#include "http/routing/route_group.h"

#include <fmt/format.h>

#include "http/routing/router.h"

namespace vesk::http {

std::string SourceText(const std::source_location& loc) { return fmt::format("{}:{}", loc.file_name(), loc.line()); }

RouteGroup& RouteGroup::Middleware(std::string full_name, HandlerFunc func, AfterTakeOver after_take_over) {
  middleware_.push_back({std::move(full_name), std::move(func), after_take_over});
  return *this;
}

RouteGroup& RouteGroup::Record(std::vector<HandlerSpec> handlers, const std::source_location& loc) {
  Binding b;
  b.prefix = prefix_;
  b.middleware = middleware_;
  b.handlers = std::move(handlers);
  b.source = SourceText(loc);
  router_.AddBinding(std::move(b));
  return *this;
}

RouteGroup& RouteGroup::BindFunc(std::string method, std::string path, std::string full_name, HandlerFunc func,
                                 std::source_location loc) {
  HandlerSpec spec;
  // Copied before the next line moves `path` away; swapping the two would leave the name empty or
  // unspecified.
  spec.method_name = path;
  spec.explicit_path = std::move(path);
  spec.explicit_method = std::move(method);
  spec.full_name = std::move(full_name);
  spec.func = std::move(func);
  return Record({std::move(spec)}, loc);
}

}  // namespace vesk::http
