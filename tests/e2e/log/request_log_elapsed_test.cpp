// The elapsed time of both request logs runs from the end of the request's header block: a body that
// arrives late counts, since reading it is part of handling the request.
#include <thread>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include "support/logged_server.h"

namespace vesk::testing {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct LateBodyCase {
  std::string label;
  std::string early;  // body bytes sent with the header block
  std::string late;   // body bytes sent after the pause
};

void PrintTo(const LateBodyCase& c, std::ostream* os) { *os << c.label; }

// Sends the header block with a Content-Length, pauses, then sends the rest of the body; gives the answer.
std::string ExchangeWithPause(int port, const LateBodyCase& c, std::chrono::milliseconds pause) {
  asio::io_context io;
  asio::ip::tcp::socket sock(io);
  sock.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  std::string body_size = std::to_string(c.early.size() + c.late.size());
  asio::write(sock, asio::buffer("GET /test/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                                 body_size + "\r\n\r\n" + c.early));
  std::this_thread::sleep_for(pause);
  asio::write(sock, asio::buffer(c.late));
  std::string out;
  std::array<char, 4096> buf;
  boost::system::error_code ec;
  while (!ec) {
    std::size_t n = sock.read_some(asio::buffer(buf), ec);
    out.append(buf.data(), n);
  }
  return out;
}

class LateBodyElapsedTest : public ::testing::TestWithParam<LateBodyCase> {};

TEST_P(LateBodyElapsedTest, TimeSpentReceivingTheBodyIsLogged) {
  LoggedServer server({"accessLogEnabled: true", "errorStack: false"});
  int port = server.WaitForPort();
  ASSERT_GT(port, 0) << server.Stdout();
  // The body names only the email, so the request fails validation and gets an error entry as well.
  HttpResponse r = ParseResponse(ExchangeWithPause(port, GetParam(), 1200ms));
  ASSERT_EQ(r.body, R"({"code":51,"message":"The Password field is required","data":null})") << r.raw;
  std::string trace = LoggedServer::TraceOf(r);
  std::string out = server.WaitForStdoutLines(trace, 2);

  std::string request = Literal("\"GET http x /test/login HTTP/1.1\" ");
  std::smatch error_entry, access_entry;
  ASSERT_TRUE(std::regex_search(out, error_entry,
                                std::regex(EntryStart(trace) + "200 " + request +
                                           R"((\d+)\.\d{3}, 127\.0\.0\.1, )"
                                           R"("", "", 51, "Validation Failed", "", The Password field is required\n)")))
      << out;
  ASSERT_TRUE(std::regex_search(
      out, access_entry, std::regex(EntryStart(trace) + "200 " + request + R"((\d+)\.\d{3}, 127\.0\.0\.1, "", ""\n)")))
      << out;
  EXPECT_GE(std::stoll(error_entry[1]), 1000000) << "whole microseconds\n" << out;
  EXPECT_GE(std::stoll(access_entry[1]), 1) << "whole seconds\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Bodies, LateBodyElapsedTest,
                         ::testing::Values(LateBodyCase{"WholeBodyLate", "", "email=user"},
                                           LateBodyCase{"BodyStartsWithTheHeader", "email", "=user"}),
                         [](const ::testing::TestParamInfo<LateBodyCase>& param_info) {
                           return param_info.param.label;
                         });

}  // namespace
}  // namespace vesk::testing
