// The login endpoint's request and result records.
#pragma once

#include <string>

#include "json/record.h"
#include "json/value.h"

namespace vesk::api::v1::common {

struct LoginReq {
  std::string Email;
  std::string Password;
};

struct LoginRes {
  std::string Message;
  json::Value Data;
};

}  // namespace vesk::api::v1::common

template <>
struct vesk::json::record<vesk::api::v1::common::LoginReq> {
  using T = vesk::api::v1::common::LoginReq;
  static constexpr std::string_view name = "LoginReq";
  static constexpr std::string_view package = "vesk/api/v1/common";
  static constexpr RouteMeta meta{.path = "/login", .method = "get", .tags = "Login", .summary = "Demo"};
  static constexpr auto fields =
      std::make_tuple(field("Email", &T::Email, {.json = "email", .v = "required", .dc = "email"}),
                      field("Password", &T::Password, {.json = "password", .v = "required", .dc = "password"}));
};

template <>
struct vesk::json::record<vesk::api::v1::common::LoginRes> {
  using T = vesk::api::v1::common::LoginRes;
  static constexpr std::string_view name = "LoginRes";
  static constexpr std::string_view package = "vesk/api/v1/common";
  static constexpr auto fields = std::make_tuple(field("Message", &T::Message, {.json = "message", .dc = "消息"}),
                                                 field("Data", &T::Data, {.json = "data", .dc = "结果"}));
};
