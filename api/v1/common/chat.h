// The chat endpoint's request record: route metadata only, no parameters.
#pragma once

#include <string_view>
#include <tuple>

#include "json/record.h"

namespace vesk::api::v1::common {

struct ChatReq {};

}  // namespace vesk::api::v1::common

template <>
struct vesk::json::record<vesk::api::v1::common::ChatReq> {
  static constexpr std::string_view name = "ChatReq";
  static constexpr std::string_view package = "vesk/api/v1/common";
  static constexpr RouteMeta meta{.path = "/Websocket", .method = "get", .tags = "Chat", .summary = "WebsocketDemo"};
  static constexpr auto fields = std::tuple<>();
};
