// The connection's one deadline: a pending read fails as a timeout when the limit passes, a limit moved
// later (by a store, the timer armed for the earlier one) is the one that counts, a cleared or stopped
// limit closes nothing, and a limit moved earlier re-arms the timer.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>

#include "http/server/connection_deadline.h"
#include "support/io_run.h"

namespace vesk::http {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A server-side stream whose peer never sends, and a read pending on it.
struct Pending {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io, {asio::ip::address_v4::loopback(), 0}};
  asio::ip::tcp::socket peer{io};
  std::optional<net::TcpStream> stream;
  std::optional<error_code> result;
  Clock::time_point ended;
  char byte = 0;

  Pending() {
    peer.connect(acceptor.local_endpoint());
    stream.emplace(acceptor.accept());
  }
  void Read() {
    stream->async_read_some(asio::buffer(&byte, 1), [this](const error_code& ec, std::size_t) {
      result = ec;
      ended = Clock::now();
    });
  }
  bool RunUntilEnded(milliseconds limit) {
    return testing::RunUntil(
        io, [this] { return result.has_value(); }, limit);
  }
};

struct DeadlineCase {
  const char* name;
  // Called with the deadline just after the read started; gives when the read should fail (nullopt:
  // it should not within the wait).
  std::optional<milliseconds> (*act)(ConnectionDeadline&);
};

const DeadlineCase kCases[] = {
    {"ALimitClosesAtItsTime",
     [](ConnectionDeadline& d) -> std::optional<milliseconds> {
       d.SetAfter(100'000'000);
       return milliseconds(100);
     }},
    {"ALaterLimitReplacesAnEarlierOne",
     [](ConnectionDeadline& d) -> std::optional<milliseconds> {
       d.SetAfter(50'000'000);
       d.SetAfter(250'000'000);
       return milliseconds(250);
     }},
    {"AnEarlierLimitReplacesALaterOne",
     [](ConnectionDeadline& d) -> std::optional<milliseconds> {
       d.SetAfter(5'000'000'000);
       d.SetAfter(100'000'000);
       return milliseconds(100);
     }},
    {"AClearedLimitClosesNothing",
     [](ConnectionDeadline& d) -> std::optional<milliseconds> {
       d.SetAfter(50'000'000);
       d.Clear();
       return std::nullopt;
     }},
    {"AStoppedLimitClosesNothing",
     [](ConnectionDeadline& d) -> std::optional<milliseconds> {
       d.SetAfter(50'000'000);
       d.Stop();
       d.SetAfter(50'000'000);
       return std::nullopt;
     }},
};

class ConnectionDeadlineTest : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(ConnectionDeadlineTest, Behaves) {
  Pending p;
  ConnectionDeadline deadline(*p.stream);
  p.Read();
  Clock::time_point start = Clock::now();
  std::optional<milliseconds> closes_after = GetParam().act(deadline);
  if (!closes_after) {
    EXPECT_FALSE(p.RunUntilEnded(milliseconds(400))) << "the read ended: " << p.result->message();
    EXPECT_FALSE(deadline.expired());
    return;
  }
  ASSERT_TRUE(p.RunUntilEnded(milliseconds(5000)));
  EXPECT_TRUE(deadline.expired());
  EXPECT_EQ(deadline.Translate(*p.result), error_code(boost::beast::error::timeout));
  EXPECT_GE(p.ended - start, *closes_after);
  EXPECT_LT(p.ended - start, *closes_after + milliseconds(2000));
}

INSTANTIATE_TEST_SUITE_P(Limits, ConnectionDeadlineTest, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ConnectionDeadline, LeavesOtherFailuresAsTheyAre) {
  Pending p;
  ConnectionDeadline deadline(*p.stream);
  EXPECT_EQ(deadline.Translate(asio::error::eof), error_code(asio::error::eof));
  EXPECT_EQ(deadline.Translate(error_code{}), error_code{});
}

TEST(ConnectionDeadline, ATimerStillPendingWhenTheDeadlineGoesTouchesNothing) {
  Pending p;
  {
    ConnectionDeadline deadline(*p.stream);
    deadline.SetAfter(20'000'000);
  }
  p.Read();
  EXPECT_FALSE(p.RunUntilEnded(milliseconds(200)));
}

}  // namespace
}  // namespace vesk::http
