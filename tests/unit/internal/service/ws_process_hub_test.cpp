// The process-wide hub exists before the test body runs, and its broadcaster is taking texts.
#include <gtest/gtest.h>

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "internal/service/websocket_service.h"

namespace vesk::service {
namespace {

TEST(ProcessHub, IsOneHubWhoseBroadcasterRuns) {
  ChatHub& hub = ChatHub::Process();
  EXPECT_EQ(&hub, &ChatHub::Process());
  boost::asio::io_context io;
  std::promise<boost::system::error_code> taken;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> {
    boost::system::error_code ec;
    co_await hub.broadcast.async_send(ec, std::string("nobody listens"),
                                      boost::asio::redirect_error(boost::asio::use_awaitable, ec));
    taken.set_value(ec);
  }, boost::asio::detached);
  io.run();  // returns once the broadcaster has taken the text
  auto result = taken.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_FALSE(result.get());
}

}  // namespace
}  // namespace vesk::service
