#include "internal/controller/auth_controller.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/response/envelope.h"
#include "http/server/server.h"

namespace vesk::controller {

namespace asio = boost::asio;
using api::v1::common::LoginReq;
using api::v1::common::LoginRes;

asio::awaitable<http::Result<LoginRes>> LoginController::Login(Context& ctx, LoginReq& req) {
  http::Request& r = *http::RequestFrom(ctx);
  if (errors::ErrorPtr err = http::BindAndValidate(r, req)) {
    http::WriteJsonExit(r, json::Value(json::Object{{"error", json::Value(err->text())}}));
  }
  // Hashing is CPU-heavy: verify on the worker pool so the I/O threads keep serving.
  bool ok = co_await asio::co_spawn(
      r.server().workers(),
      [&]() -> asio::awaitable<bool> { co_return service::VerifyCredentials(req.Email, req.Password); },
      asio::use_awaitable);
  if (!ok) {
    r.set_status(401);
    co_return http::Result<LoginRes>{nullptr,
                                     errors::NewCode(errors::codes::NotAuthorized, "invalid email or password")};
  }
  std::shared_ptr<LoginRes> res = service::LoginSuccess(req);
  http::WriteJson(r, *res);
  co_return http::Result<LoginRes>{res, nullptr};
}

}  // namespace vesk::controller
