#include "internal/controller/auth_controller.h"

#include "http/response/envelope.h"
#include "http/server/worker_pool.h"
#include "internal/service/service_metrics.h"

namespace vesk::controller {

namespace asio = boost::asio;
using api::v1::common::LoginReq;
using api::v1::common::LoginRes;

asio::awaitable<http::Result<LoginRes>> LoginController::Login(Context& ctx, LoginReq& req) {
  http::Request& r = *http::RequestFrom(ctx);
  if (errors::ErrorPtr err = http::BindAndValidate(r, req)) {
    http::WriteJsonExit(r, json::Value(json::Object{{"error", json::Value(err->text())}}));
  }
  // Hashing is CPU-heavy: the service decides on the worker pool, so the I/O threads keep serving.
  std::optional<service::LoginDecision> answer =
      co_await workers_.Run([&req] { return service::LoginService{}.Decide(req); });
  if (!answer) {
    service::service_counters.logins_busy.Add();
    // Waiting would only hold the connection longer; the client can come back.
    r.set_status(503);
    co_return http::Result<LoginRes>{nullptr,
                                     errors::NewCode(errors::codes::LoginBusy, "login service busy, try again later")};
  }
  if (answer->unavailable) {
    service::service_counters.logins_unavailable.Add();
    // Never a guess: the client can come back once the database is.
    r.set_status(503);
    co_return http::Result<LoginRes>{
        nullptr, errors::NewCode(errors::codes::LoginUnavailable, "login service unavailable, try again later")};
  }
  if (!answer->res) {
    service::service_counters.logins_rejected.Add();
    r.set_status(401);
    co_return http::Result<LoginRes>{nullptr,
                                     errors::NewCode(errors::codes::NotAuthorized, "invalid email or password")};
  }
  service::service_counters.logins_succeeded.Add();
  std::shared_ptr<LoginRes> res = std::move(answer->res);
  http::WriteJson(r, *res);
  co_return http::Result<LoginRes>{res, nullptr};
}

}  // namespace vesk::controller
