// Size limits end to end: maxHeaderBytes (the setting plus 4096 bytes of header block, then 431 and the
// connection closed) and clientMaxBodySize (a body over the limit fails to read and ends the connection).
#include <gtest/gtest.h>

#include "support/configured_server.h"

namespace vesk::testing {
namespace {

using namespace std::chrono_literals;

using LimitTest = ConfiguredServerTest;

// Where a request's header block is padded to its size.
enum class Padding { RequestLine, ManyFields, OneField };

const char* PaddingName(Padding p) {
  switch (p) {
    case Padding::RequestLine: return "padded request line";
    case Padding::ManyFields: return "padded header fields";
    case Padding::OneField: return "one padded header field";
  }
  return "";
}

// A request whose header block (request line, fields, blank line) is exactly `total` bytes, padded in
// the query of the request line, in header fields of at most 60000 bytes each, or in a single field.
std::string RequestOfHeaderSize(std::size_t total, Padding padding) {
  std::string head = "GET /test/login";
  std::string rest = " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  std::size_t pad = total - (head + rest + "\r\n").size();
  if (padding == Padding::RequestLine) return head + "?p=" + std::string(pad - 3, 'a') + rest + "\r\n";
  const std::size_t overhead = std::string("X-Pad-000: \r\n").size();
  std::size_t most = padding == Padding::OneField ? pad : 60000;
  std::size_t fields = (pad + most + overhead - 1) / (most + overhead);
  std::string out = head + rest;
  for (std::size_t i = 0; i < fields; ++i) {
    std::size_t share = (pad - fields * overhead) / fields;
    if (i + 1 == fields) share = pad - fields * overhead - share * (fields - 1);
    char name[32];
    std::snprintf(name, sizeof name, "X-Pad-%03zu: ", i);
    out += name + std::string(share, 'a') + "\r\n";
  }
  return out + "\r\n";
}

const std::string kSmallRequest = "GET /test/login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

struct HeaderCase {
  std::string label;
  std::string node;
  std::size_t limit;  // the largest header block accepted
};

class HeaderLimitTest : public LimitTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderLimitTest, BlockAtTheLimitIsServedOneByteMoreGets431AndTheConnectionCloses) {
  Start(GetParam().node);
  for (Padding padding : {Padding::ManyFields, Padding::RequestLine, Padding::OneField}) {
    SCOPED_TRACE(PaddingName(padding));
    {
      Client c(port_);
      ASSERT_TRUE(c.Send(RequestOfHeaderSize(GetParam().limit, padding)));
      HttpResponse r = ParseResponse(c.ReadAnswer());
      EXPECT_EQ(r.status, 200) << r.raw.substr(0, 200);
      EXPECT_FALSE(r.Header("Connection").has_value());
      ASSERT_TRUE(c.Send(kSmallRequest));  // still open
      EXPECT_EQ(ParseResponse(c.ReadAnswer()).status, 200);
    }
    {
      Client c(port_);
      ASSERT_TRUE(c.Send(RequestOfHeaderSize(GetParam().limit + 1, padding)));
      bool closed = false;
      HttpResponse r = ParseResponse(c.ReadFor(10s, &closed));
      EXPECT_EQ(r.status, 431) << r.raw.substr(0, 200);
      EXPECT_EQ(r.Header("Connection"), "close");
      EXPECT_TRUE(closed);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, HeaderLimitTest,
                         ::testing::Values(HeaderCase{"Default", "", 10240 + 4096},
                                           HeaderCase{"OneK", "  maxHeaderBytes: 1k\n", 1024 + 4096},
                                           HeaderCase{"KiB", "  maxHeaderBytes: 2KiB\n", 2048 + 4096},
                                           HeaderCase{"PlainNumber", "  maxHeaderBytes: 3000\n", 3000 + 4096},
                                           HeaderCase{"SnakeCaseKey", "  max_header_bytes: 100\n", 100 + 4096},
                                           HeaderCase{"Zero", "  maxHeaderBytes: 0\n", 1048576 + 4096},
                                           HeaderCase{"Negative", "  maxHeaderBytes: -5\n", 1048576 + 4096}),
                         [](const auto& param_info) { return param_info.param.label; });

TEST_F(LimitTest, HeaderFarOverTheLimitIsRefusedWithoutReadingItAll) {
  Start("  maxHeaderBytes: 1k\n");
  Client c(port_);
  // 4 MiB of header that never ends: the server answers once it has seen too much.
  std::string endless = "GET /test/login HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(4 << 20, 'a');
  c.Send(endless);  // may fail part-way once the server has closed
  bool closed = false;
  HttpResponse r = ParseResponse(c.ReadFor(10s, &closed));
  EXPECT_EQ(r.status, 431) << r.raw.substr(0, 200);
  EXPECT_TRUE(closed);
  EXPECT_EQ(HttpRequest(port_, "GET", "/test/login").status, 200);
}

// The limit is the whole block's: one line may take all of it, also past 64 KiB.
TEST_F(LimitTest, SingleLongFieldWithinALargeLimitIsServed) {
  Start("  maxHeaderBytes: 1m\n");
  Client c(port_);
  ASSERT_TRUE(c.Send("GET /test/login HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(70000, 'a') + "\r\n\r\n"));
  HttpResponse r = ParseResponse(c.ReadAnswer());
  EXPECT_EQ(r.status, 200) << r.raw.substr(0, 200);
  EXPECT_FALSE(r.Header("Connection").has_value());
  ASSERT_TRUE(c.Send(kSmallRequest));  // still open
  EXPECT_EQ(ParseResponse(c.ReadAnswer()).status, 200);
}

// A form body of exactly `size` bytes.
std::string FormBody(std::size_t size) {
  std::string body = "email=someone&password=x&pad=";
  return body + std::string(size - body.size(), 'a');
}

std::string WithBody(const std::string& body) {
  return "GET /test/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string Chunked(const std::string& body) {
  std::string out =
      "GET /test/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += 500) {
    std::string part = body.substr(at, 500);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", part.size());
    out += std::string(size) + "\r\n" + part + "\r\n";
  }
  return out + "0\r\n\r\n";
}

struct BodyCase {
  std::string label;
  std::string node;
  std::size_t accepted;  // a body size that is read
  std::size_t refused;   // a body size that is not (0: none)
  bool chunked_too;      // also send the accepted body chunked (large bodies are slow in debug builds)
};

class BodyLimitTest : public LimitTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(BodyLimitTest, BodyUpToTheLimitIsReadAndALargerOneEndsTheConnection) {
  Start(GetParam().node);
  for (bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with Content-Length");
    auto make = [&](std::size_t n) { return chunked ? Chunked(FormBody(n)) : WithBody(FormBody(n)); };
    if (!chunked || GetParam().chunked_too) {
      Client c(port_);
      ASSERT_TRUE(c.Send(make(GetParam().accepted)));
      HttpResponse r = ParseResponse(c.ReadAnswer());
      EXPECT_NE(r.status, 0) << r.raw.substr(0, 200);
      EXPECT_NE(r.status, 500) << r.raw.substr(0, 300);
      EXPECT_FALSE(r.Header("Connection").has_value()) << r.raw.substr(0, 300);
      ASSERT_TRUE(c.Send(kSmallRequest));  // still open
      EXPECT_EQ(ParseResponse(c.ReadAnswer()).status, 200);
    }
    if (GetParam().refused == 0) continue;
    {
      Client c(port_);
      c.Send(make(GetParam().refused));  // the server may stop reading part-way
      bool closed = false;
      HttpResponse r = ParseResponse(c.ReadFor(10s, &closed));
      EXPECT_NE(r.status, 0);
      EXPECT_EQ(r.Header("Connection"), "close") << r.raw.substr(0, 300);
      EXPECT_TRUE(closed);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, BodyLimitTest,
    ::testing::Values(BodyCase{"Default", "", 8 << 20, (8 << 20) + 1, false},
                      BodyCase{"OneK", "  clientMaxBodySize: 1k\n", 1024, 1025, true},
                      BodyCase{"SnakeCaseKeyAndUnit", "  client_max_body_size: 2kb\n", 2048, 2049, true},
                      BodyCase{"ZeroMeansNoLimit", "  clientMaxBodySize: 0\n", 9 << 20, 0, false},
                      BodyCase{"NegativeMeansNoLimit", "  clientMaxBodySize: -1\n", 9 << 20, 0, false}),
    [](const auto& param_info) { return param_info.param.label; });

// The request binder reports a body that could not be read as a plain 500 answer.
TEST_F(LimitTest, BodyOverTheLimitAnswers500WithTheReadFailure) {
  Start("  clientMaxBodySize: 1k\n");
  for (const std::string& request : {WithBody(FormBody(1025)), Chunked(FormBody(1025))}) {
    Client c(port_);
    c.Send(request);
    bool closed = false;
    HttpResponse r = ParseResponse(c.ReadFor(10s, &closed));
    EXPECT_EQ(r.status, 500) << r.raw.substr(0, 300);
    EXPECT_EQ(r.body.rfind("Read from request Body failed", 0), 0u) << r.body;
    const std::string tail = "http: request body too large";
    EXPECT_TRUE(r.body.size() >= tail.size() && r.body.compare(r.body.size() - tail.size(), tail.size(), tail) == 0)
        << r.body;
    EXPECT_EQ(r.Header("Connection"), "close");
    EXPECT_TRUE(closed);
  }
}

}  // namespace
}  // namespace vesk::testing
