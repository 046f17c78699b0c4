/*
 * Default readiness notification: posts the refusal to the executor, never calling `done` inside
 * notify_readable itself.
 */
#include "net/stream.h"

#include <boost/asio/post.hpp>

namespace vesk::net {

void Stream::notify_readable(ReadableCallback done, void* context) {
  boost::asio::post(get_executor(), [done, context] { done(context, boost::asio::error::operation_not_supported); });
}

}  // namespace vesk::net
