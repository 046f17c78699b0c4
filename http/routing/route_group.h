// A route group: a path prefix and an ordered list of middleware, alive only while routes are registered.
#pragma once

#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "http/routing/controller.h"
#include "http/routing/route.h"

namespace vesk::http {

class Router;

class RouteGroup {
 public:
  // `prefix` as Router::Group normalised it.
  RouteGroup(Router& router, std::string prefix) : router_(router), prefix_(std::move(prefix)) {}

  // Adds to the end of the group's middleware list.
  RouteGroup& Middleware(std::string full_name, HandlerFunc func,
                         AfterTakeOver after_take_over = AfterTakeOver::MayAct);

  // Binds a controller; the group is copied as it is now, so later middleware does not reach it.
  template <class C>
  RouteGroup& Bind(std::shared_ptr<C> obj, std::source_location loc = std::source_location::current()) {
    return Record(ControllerHandlers<C>(std::move(obj)), loc);
  }

  // Binds a plain request function at a path for a method ("ALL" for every method).
  RouteGroup& BindFunc(std::string method, std::string path, std::string full_name, HandlerFunc func,
                       std::source_location loc = std::source_location::current());

 private:
  RouteGroup& Record(std::vector<HandlerSpec> handlers, const std::source_location& loc);

  Router& router_;
  std::string prefix_;
  std::vector<http::Middleware> middleware_;
};

// Where a binding was made ("file:line"), as the duplicate-route message names it.
std::string SourceText(const std::source_location& loc);

}  // namespace vesk::http
