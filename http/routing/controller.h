// Controllers and typed handlers: how a controller's methods are declared, checked and wrapped.
//
//   template <> struct vesk::http::controller<LoginController> {
//     static constexpr std::string_view name = "LoginController";
//     static constexpr std::string_view package = "vesk/internal/controller";
//     static constexpr auto methods = std::make_tuple(method("Login", &LoginController::Login));
//   };
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <boost/asio/awaitable.hpp>
#include <fmt/format.h>

#include "errors/error.h"
#include "http/routing/handler_wrapper.h"
#include "http/request.h"
#include "http/routing/route.h"
#include "json/record.h"

namespace vesk::http {

template <class C>
struct controller;

template <class C, class M>
struct MethodDecl {
  std::string_view name;
  M C::*pointer;
};

template <class C, class M>
constexpr MethodDecl<C, M> method(std::string_view name, M C::*pointer) {
  return MethodDecl<C, M>{name, pointer};
}

namespace detail {

template <class T>
struct typed_shape : std::false_type {};

// awaitable<Result<Res>> (C::*)(Context&, Req&)
template <class C, class Req, class Res>
struct typed_shape<boost::asio::awaitable<Result<Res>> (C::*)(Context&, Req&)> : std::true_type {
  using request_type = Req;
  using result_type = Res;
};

template <class T>
struct plain_shape : std::false_type {};

template <class C>
struct plain_shape<boost::asio::awaitable<void> (C::*)(Request&)> : std::true_type {};

template <class T>
constexpr std::string_view record_name() {
  if constexpr (json::Record<T>) return json::record<T>::name;
  else return "?";
}

}  // namespace detail

// Turns every declared method of a controller into a handler ready to become a route. The handler
// functions only forward, so they give back the callee's awaitable rather than awaiting it in a frame
// of their own (a frame that would stay alive as long as the request, a chat connection's included).
template <class C>
std::vector<HandlerSpec> ControllerHandlers(std::shared_ptr<C> obj) {
  std::vector<HandlerSpec> out;
  std::apply(
      [&](const auto&... decl) {
        (
            [&](const auto& d) {
              using Ptr = decltype(d.pointer);
              HandlerSpec spec;
              spec.method_name = std::string(d.name);
              spec.full_name = fmt::format("{}.(&{}).{}", controller<C>::package, controller<C>::name, d.name);
              if constexpr (detail::plain_shape<Ptr>::value) {
                auto ptr = d.pointer;
                spec.func = [obj, ptr](Request& r) { return ((*obj).*ptr)(r); };
              } else {
                static_assert(detail::typed_shape<Ptr>::value,
                              "invalid handler: a controller method must be either a plain request function "
                              "awaitable<void>(Request&) or a typed handler "
                              "awaitable<Result<XxxRes>>(Context&, XxxReq&)");
                using Req = typename detail::typed_shape<Ptr>::request_type;
                using Res = typename detail::typed_shape<Ptr>::result_type;
                static_assert(json::Record<Req>,
                              "invalid handler: the second input parameter should be a reference to a request "
                              "record (json::record<XxxReq> declared)");
                spec.typed = true;
                spec.request_type_name = std::string(detail::record_name<Req>());
                spec.result_type_name = std::string(detail::record_name<Res>());
                if constexpr (json::RouteRecord<Req>) spec.meta = &json::record<Req>::meta;
                spec.doc.name = json::record<Req>::name;
                spec.doc.package = json::package_of<Req>();
                spec.doc.meta = spec.meta;
                auto ptr = d.pointer;
                spec.func = [obj, ptr](Request& r) { return WrapTypedHandler<Req, Res>(r, *obj, ptr); };
                SetRecordDocs<Req, Res>(spec.doc);
              }
              out.push_back(std::move(spec));
            }(decl),
            ...);
      },
      controller<C>::methods);
  return out;
}

}  // namespace vesk::http
