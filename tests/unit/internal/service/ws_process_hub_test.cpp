// The process-wide hub exists before the test body runs, and its broadcaster is taking texts.
#include <gtest/gtest.h>

#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "internal/service/chat_hub.h"

namespace vesk::service {
namespace {

TEST(ProcessHub, IsOneHubWhoseBroadcasterRuns) {
  ChatHub& hub = ChatHub::Process();
  EXPECT_EQ(&hub, &ChatHub::Process());
  boost::asio::io_context io;
  std::promise<bool> taken;
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { taken.set_value(co_await hub.Post("nobody listens")); },
      boost::asio::detached);
  io.run();  // returns once the broadcaster has taken the text
  auto result = taken.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

}  // namespace
}  // namespace vesk::service
