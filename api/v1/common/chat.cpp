/*
 * Compile-time checks that ChatReq is a route record without fields.
 */
#include "api/v1/common/chat.h"

namespace vesk::api::v1::common {

static_assert(json::RouteRecord<ChatReq>);
static_assert(std::tuple_size_v<decltype(json::record<ChatReq>::fields)> == 0);

}  // namespace vesk::api::v1::common
