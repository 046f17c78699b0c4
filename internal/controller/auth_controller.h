// The login controller: GET /test/login.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "api/v1/common/login.h"
#include "http/routing/controller.h"
#include "internal/service/auth_service.h"

namespace vesk::http {
class WorkerPool;
}  // namespace vesk::http

namespace vesk::controller {

class LoginController {
 public:
  // `workers`, where the password checks run, is the pool of the server the controller is bound on.
  explicit LoginController(http::WorkerPool& workers) : workers_(workers) {}

  // Left unset: the service holds no state, and Login asks one of its own.
  service::LoginService* LoginService = nullptr;

  boost::asio::awaitable<http::Result<api::v1::common::LoginRes>> Login(Context& ctx, api::v1::common::LoginReq& req);

 private:
  http::WorkerPool& workers_;
};

}  // namespace vesk::controller

template <>
struct vesk::http::controller<vesk::controller::LoginController> {
  static constexpr std::string_view name = "LoginController";
  static constexpr std::string_view package = "vesk/internal/controller";
  static constexpr auto methods = std::make_tuple(method("Login", &vesk::controller::LoginController::Login));
};
