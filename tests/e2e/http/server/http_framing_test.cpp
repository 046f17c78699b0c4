// Request framing end to end: a header whose length framing or Host a front proxy could read another
// way is refused (501 for a transfer coding the server cannot read, 400 for the rest) and the connection
// closes, so bytes sent after it are never answered or logged as a request of their own.
#include <gtest/gtest.h>

#include "support/configured_server.h"
#include "support/logged_server.h"

namespace vesk::testing {
namespace {

using namespace std::chrono_literals;

// The number of answers in `raw` (status lines at the start of the bytes or after a blank line's end).
std::size_t AnswerCount(const std::string& raw) {
  std::size_t n = 0;
  for (std::size_t at = raw.find("HTTP/1."); at != std::string::npos; at = raw.find("HTTP/1.", at + 1)) {
    if (at == 0 || raw.compare(at - 2, 2, "\r\n") == 0) ++n;
  }
  return n;
}

class FramingTest : public ConfiguredServerTest {
 protected:
  void SetUp() override { Start("  accessLogEnabled: true\n"); }

  // Sends `bytes` on a fresh connection and reads until the server closes it.
  std::string Exchange(const std::string& bytes, bool* closed) {
    Client c(port_);
    c.Send(bytes);  // the server may close before it has read everything
    return c.ReadFor(10s, closed);
  }

  // Checks that the smuggled requests were never served: a later request's access line is there, theirs
  // are not (the access log is written in order of the requests' ends, one line each).
  void ExpectNothingLoggedFor(const std::string& needle) {
    HttpResponse marker = HttpRequest(port_, "GET", "/after-the-refusals");
    ASSERT_EQ(marker.status, 404);
    std::string out = WaitForLines([&] { return server_->Stdout(); }, "/after-the-refusals");
    ASSERT_FALSE(LinesWith(out, "/after-the-refusals").empty()) << out;
    EXPECT_TRUE(LinesWith(out, needle).empty()) << out;
  }

  // The refusal as the connection writes it: the reason phrase as a plain body, then the close.
  static void ExpectRefusal(const std::string& raw, bool closed, int status) {
    HttpResponse r = ParseResponse(raw);
    EXPECT_EQ(r.status, status) << raw;
    EXPECT_EQ(r.Header("Connection"), "close") << raw;
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8") << raw;
    EXPECT_EQ(r.body, status == 501 ? "Not Implemented" : "Bad Request") << raw;
    EXPECT_EQ(AnswerCount(raw), 1u) << raw;
    EXPECT_TRUE(closed);
  }
};

const std::string kHost = "Host: 127.0.0.1\r\n";

// A complete request that a server which misreads the framing above it would answer on its own.
std::string Smuggled(const std::string& label) { return "GET /smuggled-" + label + " HTTP/1.1\r\n" + kHost + "\r\n"; }

struct SmuggleCase {
  std::string label;
  std::string version;  // of the first request
  std::string framing;  // its framing lines, each ended by CR LF
  std::string body;     // what precedes the smuggled request, as the first request's body
  int status;
  friend std::ostream& operator<<(std::ostream& os, const SmuggleCase& c) { return os << c.label; }
};

class SmuggleTest : public FramingTest, public ::testing::WithParamInterface<SmuggleCase> {};

TEST_P(SmuggleTest, FramingIsRefusedAndNothingAfterItIsServed) {
  const SmuggleCase& c = GetParam();
  std::string bytes = "GET /test/login HTTP/" + c.version + "\r\n" + kHost + "Connection: keep-alive\r\n" + c.framing +
                      "\r\n" + c.body + Smuggled(c.label);
  bool closed = false;
  std::string raw = Exchange(bytes, &closed);
  ExpectRefusal(raw, closed, c.status);
  ExpectNothingLoggedFor("/smuggled-");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SmuggleTest,
    ::testing::Values(
        SmuggleCase{"UnknownCoding", "1.1", "Transfer-Encoding: xchunked\r\n", "", 501},
        SmuggleCase{"Identity", "1.1", "Transfer-Encoding: identity\r\n", "", 501},
        SmuggleCase{"CodingBeforeChunked", "1.1", "Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n", 501},
        SmuggleCase{"ChunkedNotLast", "1.1", "Transfer-Encoding: chunked, gzip\r\n", "", 400},
        SmuggleCase{"ChunkedTwice", "1.1", "Transfer-Encoding: chunked, chunked\r\n", "", 400},
        SmuggleCase{"ChunkedWithParameter", "1.1", "Transfer-Encoding: chunked;q=1\r\n", "", 400},
        SmuggleCase{"EmptyElement", "1.1", "Transfer-Encoding: , chunked\r\n", "0\r\n\r\n", 400},
        SmuggleCase{"TwoLinesChunkedTwice", "1.1", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
                    "0\r\n\r\n", 400},
        SmuggleCase{"TwoLinesCodingFirst", "1.1", "Transfer-Encoding: identity\r\nTransfer-Encoding: chunked\r\n",
                    "0\r\n\r\n", 501},
        SmuggleCase{"TwoLinesChunkedFirst", "1.1", "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n", "",
                    400},
        SmuggleCase{"CodingWithLength", "1.1", "Transfer-Encoding: xchunked\r\nContent-Length: 0\r\n", "", 400},
        SmuggleCase{"LengthWithChunked", "1.1", "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n", "", 400},
        SmuggleCase{"ChunkedWithLength", "1.1", "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "0\r\n\r\n",
                    400},
        SmuggleCase{"Http10Chunked", "1.0", "Transfer-Encoding: chunked\r\n", "0\r\n\r\n", 400},
        SmuggleCase{"DifferingLengths", "1.1", "Content-Length: 0\r\nContent-Length: 5\r\n", "", 400},
        SmuggleCase{"DifferingLengthsInOneLine", "1.1", "Content-Length: 0, 5\r\n", "", 400}),
    [](const auto& param_info) { return param_info.param.label; });

// The one framing with a transfer coding that is read: chunked alone, in any letter case.
TEST_F(FramingTest, ChunkedAloneIsReadAndTheConnectionStaysOpen) {
  Client c(port_);
  ASSERT_TRUE(c.Send("GET /test/login HTTP/1.1\r\n" + kHost +
                     "Transfer-Encoding:  Chunked \r\n\r\n"
                     "5\r\nemail\r\n0\r\n\r\n" +
                     "GET /second HTTP/1.1\r\n" + kHost + "\r\n"));
  HttpResponse first = ParseResponse(c.ReadAnswer());
  EXPECT_EQ(first.status, 200) << first.raw;
  EXPECT_FALSE(first.Header("Connection").has_value()) << first.raw;
  HttpResponse second = ParseResponse(c.ReadAnswer());
  EXPECT_EQ(second.status, 404) << second.raw;
}

struct HostCase {
  std::string label;
  std::string head;  // request line and fields, without the blank line
  int status;
  friend std::ostream& operator<<(std::ostream& os, const HostCase& c) { return os << c.label; }
};

class HostTest : public FramingTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(HostTest, HostIsCheckedBeforeTheRequestIsServed) {
  const HostCase& c = GetParam();
  bool closed = false;
  std::string raw = Exchange(c.head + "\r\n\r\n" + Smuggled(c.label), &closed);
  if (c.status == 400) {
    ExpectRefusal(raw, closed, 400);
    ExpectNothingLoggedFor("/smuggled-");
  } else {
    HttpResponse r = ParseResponse(raw);
    EXPECT_EQ(r.status, c.status) << raw;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostTest,
    ::testing::Values(HostCase{"Http11WithoutHost", "GET /test/login HTTP/1.1", 400},
                      HostCase{"TwoHosts", "GET /test/login HTTP/1.1\r\nHost: a.test\r\nHost: a.test", 400},
                      HostCase{"TwoHostsHttp10", "GET /test/login HTTP/1.0\r\nHost: a.test\r\nHost: b.test", 400},
                      HostCase{"SpaceInHost", "GET /test/login HTTP/1.1\r\nHost: a .test", 400},
                      HostCase{"TabInHost", "GET /test/login HTTP/1.1\r\nHost: a\t.test", 400},
                      HostCase{"ControlByteInHost", "GET /test/login HTTP/1.1\r\nHost: a\x01.test", 400},
                      HostCase{"NonAsciiHost", "GET /test/login HTTP/1.1\r\nHost: \xc3\xa9.test", 400},
                      HostCase{"PortNotANumber", "GET /test/login HTTP/1.1\r\nHost: a.test:8x", 400},
                      HostCase{"UnclosedLiteral", "GET /test/login HTTP/1.1\r\nHost: [::1", 400},
                      HostCase{"Http10WithoutHost", "GET /test/login HTTP/1.0", 200},
                      HostCase{"NameAndPort", "GET /test/login HTTP/1.1\r\nHost: a-b.test:8080\r\nConnection: close",
                               200},
                      HostCase{"IpLiteral", "GET /test/login HTTP/1.1\r\nHost: [::1]:80\r\nConnection: close", 200},
                      HostCase{"EmptyHost", "GET /test/login HTTP/1.1\r\nHost:\r\nConnection: close", 200}),
    [](const auto& param_info) { return param_info.param.label; });

}  // namespace
}  // namespace vesk::testing
