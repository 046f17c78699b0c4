// The handshake: token rules, the same-origin check, the key, the order of the checks, the refusal
// and the 101 answer, and the take-over.
#include <gtest/gtest.h>

#include "support/fake_stream.h"
#include "support/fake_upgrade_request.h"
#include "support/io_run.h"
#include "websocket/error_texts.h"
#include "websocket/handshake.h"
#include "websocket/handshake_key.h"
#include "websocket/header_tokens.h"
#include "websocket/origin.h"
#include "websocket/upgrade.h"

namespace vesk::websocket {
namespace {

using testing::Header;
using testing::UpgradeHeader;

struct TokenCase {
  std::string line;
  std::string token;
  bool contains;
};

class TokenTest : public ::testing::TestWithParam<TokenCase> {};

// `token` is given in lower case, while the line may use either case.
TEST_P(TokenTest, ReadsTheLineAsATokenList) {
  const TokenCase& c = GetParam();
  EXPECT_EQ(LineContainsToken(c.line, c.token), c.contains) << "line: [" << c.line << "]";
}

// Whole elements are compared, so "upgraded" does not match "upgrade". Spaces and tabs around an
// element are skipped. An element already matched counts whatever follows its comma, so "upgrade,"
// is true, but ", upgrade" is false because the empty first element ends the reading.
INSTANTIATE_TEST_SUITE_P(
    Table, TokenTest,
    ::testing::Values(TokenCase{"Upgrade", "upgrade", true}, TokenCase{"upgrade", "upgrade", true},
                      TokenCase{"UPGRADE", "upgrade", true}, TokenCase{"keep-alive, Upgrade", "upgrade", true},
                      TokenCase{"keep-alive,Upgrade", "upgrade", true}, TokenCase{" \tUpgrade\t ", "upgrade", true},
                      TokenCase{"Upgrade , keep-alive", "upgrade", true}, TokenCase{"WebSocket", "websocket", true},
                      TokenCase{"13", "13", true}, TokenCase{"8, 13", "13", true}, TokenCase{"8", "13", false},
                      TokenCase{"", "upgrade", false}, TokenCase{"keep-alive", "upgrade", false},
                      TokenCase{"upgraded", "upgrade", false}, TokenCase{"up grade", "upgrade", false},
                      // Reading stops at the first element that is not a token followed by "," or the end.
                      TokenCase{"upgrade;q=1", "upgrade", false}, TokenCase{"keep-alive; x, upgrade", "upgrade", false},
                      TokenCase{", upgrade", "upgrade", false}, TokenCase{"keep-alive,, upgrade", "upgrade", false},
                      TokenCase{"\"upgrade\"", "upgrade", false}, TokenCase{"upgrade,", "upgrade", true}));

// `insert` keeps both Connection lines, and the token stands only in the second. The header name
// is found in another case as well; a header that is absent contains no token.
TEST(HeaderTokens, AnyLineOfTheHeaderCounts) {
  Header h;
  h.insert("Connection", "keep-alive");
  h.insert("Connection", "Upgrade");
  EXPECT_TRUE(HeaderContainsToken(h, "connection", "upgrade"));
  EXPECT_FALSE(HeaderContainsToken(h, "Upgrade", "websocket"));
}

// A missing Origin and an empty one are different cases: the first is allowed and the second is
// refused, hence the optional.
struct OriginCase {
  std::optional<std::string> origin;  // nullopt: no Origin header
  bool allowed;
};

class OriginTest : public ::testing::TestWithParam<OriginCase> {};

// The Host value has mixed case on purpose, so the rows also show that host names are compared
// without regard to case.
TEST_P(OriginTest, ComparesTheOriginHostWithTheRequestHost) {
  Header h = UpgradeHeader();
  h.set("Host", "Example.COM:8199");
  if (GetParam().origin) h.set("Origin", *GetParam().origin);
  EXPECT_EQ(SameOrigin(h), GetParam().allowed) << GetParam().origin.value_or("(none)");
}

// The port is part of the comparison, and an origin without one does not match a host that has
// one. Scheme, user name, path and query play no part. Values with no host, such as "null" or
// "example.com:8199", and values that do not parse, such as a port of "81x9" or a trailing control
// byte, are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, OriginTest,
    ::testing::Values(OriginCase{std::nullopt, true}, OriginCase{"http://example.com:8199", true},
                      OriginCase{"https://EXAMPLE.com:8199", true},
                      OriginCase{"http://example.com:8199/some/page?x=1", true},
                      OriginCase{"http://user@example.com:8199", true}, OriginCase{"http://example.com:8200", false},
                      OriginCase{"http://example.com", false}, OriginCase{"null", false}, OriginCase{"", false},
                      OriginCase{"http://other.com:8199", false}, OriginCase{"example.com:8199", false},
                      OriginCase{"://example.com:8199", false}, OriginCase{"http://example.com:81x9", false},
                      OriginCase{"http://exa%zzmple.com:8199", false},
                      OriginCase{"http://example.com:8199\x01", false}));

// The second value alone would be accepted, as AcceptsTheUsualVariants below shows for the same
// header set, so a search through all the values would wrongly return true here.
TEST(Origin, OnlyTheFirstOriginValueCounts) {
  Header h = UpgradeHeader();
  h.insert("Origin", "http://elsewhere:1");
  h.insert("Origin", "http://127.0.0.1:8199");
  EXPECT_FALSE(SameOrigin(h));
}

// Two kinds of failure are kept apart: "" means the text parses but names no host, and nullopt
// means it is not a URL at all, as with a scheme that starts with a digit or a bracket left open.
// An IPv6 host keeps its brackets and its port.
TEST(Origin, HostPartOfUrls) {
  EXPECT_EQ(OriginHost("http://[::1]:8080/x"), "[::1]:8080");
  EXPECT_EQ(OriginHost("null"), "");
  EXPECT_EQ(OriginHost("http:opaque"), "");
  EXPECT_EQ(OriginHost("1http://x"), std::nullopt);
  EXPECT_EQ(OriginHost("http://[::1"), std::nullopt);
}

struct KeyCase {
  std::string key;
  bool valid;
};

class KeyTest : public ::testing::TestWithParam<KeyCase> {};

// Sixteen bytes are 128 bits, which take 22 base64 characters and two "=" to fill the last group
// of four. Twenty characters give 15 bytes, and 23 with one "=" give 17, so well-formed base64 of
// the wrong length is refused too.
TEST_P(KeyTest, MustBePaddedBase64OfSixteenBytes) { EXPECT_EQ(IsValidClientKey(GetParam().key), GetParam().valid); }

INSTANTIATE_TEST_SUITE_P(Table, KeyTest,
                         ::testing::Values(KeyCase{"dGhlIHNhbXBsZSBub25jZQ==", true},
                                           KeyCase{"AAAAAAAAAAAAAAAAAAAAAA==", true},
                                           KeyCase{"AAAAAAAAAAAAAAAAAAAA", false},      // 15 bytes
                                           KeyCase{"AAAAAAAAAAAAAAAAAAAAAAA=", false},  // 17 bytes
                                           KeyCase{"dGhlIHNhbXBsZSBub25jZQ", false},    // no padding
                                           KeyCase{"dGhlIHNhbXBsZSBub25jZQ=", false},
                                           KeyCase{"dGhlIHNhbXBsZSBub25jZQ=A", false},
                                           KeyCase{"dGhlIHNhbXBsZSBub25jZ!==", false},
                                           KeyCase{"dGhlIHNhbXBsZSBub25-ZQ==", false},  // URL alphabet
                                           KeyCase{"", false}, KeyCase{"not base64 at all", false}));

// Four characters give three bytes; one "=" at the end takes away one byte and two take away two.
// Padding in the middle is an error. An empty text decodes to an empty string, not to nullopt, so
// a key check can't rely on decoding alone to refuse an empty key.
TEST(Base64, DecodesStandardPaddedText) {
  EXPECT_EQ(DecodeBase64("Zm9vYmFy"), "foobar");
  EXPECT_EQ(DecodeBase64("Zm9vYg=="), "foob");
  EXPECT_EQ(DecodeBase64("Zm9vYmE="), "fooba");
  EXPECT_EQ(DecodeBase64(""), "");
  EXPECT_EQ(DecodeBase64("Zm9=YmE="), std::nullopt);
}

// The accept value is the base64 of the SHA-1 of the key followed by the protocol's fixed GUID.
// The 20 byte digest gives 28 characters, and the 101 answers below carry this same value.
TEST(AcceptValue, FollowsTheProtocolsExample) {
  EXPECT_EQ(AcceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// `change` damages a header set that is otherwise valid, so a row shows only what it breaks.
// `name` becomes part of the test's name, so it must be unique in the table and use only letters,
// digits and underscores.
struct CheckCase {
  std::string name;
  std::function<void(Header&)> change;
  int status;
  std::string_view reason;
};

class CheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckTest, FirstFailingCheckGivesStatusAndReason) {
  Header h = UpgradeHeader();
  GetParam().change(h);
  std::optional<Refusal> r = CheckHandshake(h);
  // Ends the test when nothing was refused, as the lines below read through the optional.
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->status, GetParam().status);
  EXPECT_EQ(r->reason, GetParam().reason);
}

// The rows fix the order as well as the texts. With everything wrong the Connection check answers
// first, and a bad origin is reported before a missing key. Only the origin gives 403; the other
// refusals give 400.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckTest,
    ::testing::Values(
        CheckCase{"NoConnection", [](Header& h) { h.erase("Connection"); }, 400, texts::kNotUpgradeToken},
        CheckCase{"ConnectionKeepAliveOnly", [](Header& h) { h.set("Connection", "keep-alive"); }, 400,
                  texts::kNotUpgradeToken},
        // Everything else wrong too: the first check decides.
        CheckCase{"AllMissing",
                  [](Header& h) {
                    h.erase("Connection");
                    h.erase("Upgrade");
                    h.erase("Sec-WebSocket-Version");
                    h.erase("Sec-WebSocket-Key");
                    h.set("Origin", "null");
                  },
                  400, texts::kNotUpgradeToken},
        CheckCase{"NoUpgrade", [](Header& h) { h.erase("Upgrade"); }, 400, texts::kNotWebsocketToken},
        CheckCase{"UpgradeH2c", [](Header& h) { h.set("Upgrade", "h2c"); }, 400, texts::kNotWebsocketToken},
        CheckCase{"NoVersion", [](Header& h) { h.erase("Sec-WebSocket-Version"); }, 400, texts::kUnsupportedVersion},
        CheckCase{"Version8", [](Header& h) { h.set("Sec-WebSocket-Version", "8"); }, 400, texts::kUnsupportedVersion},
        CheckCase{"OriginOtherPort",
                  [](Header& h) {
                    h.set("Origin", "http://127.0.0.1:9999");
                    // With the key gone too, a check of the key before the origin would answer 400
                    // instead of 403.
                    h.erase("Sec-WebSocket-Key");
                  },
                  403, texts::kOriginNotAllowed},
        CheckCase{"OriginNull", [](Header& h) { h.set("Origin", "null"); }, 403, texts::kOriginNotAllowed},
        CheckCase{"NoKey", [](Header& h) { h.erase("Sec-WebSocket-Key"); }, 400, texts::kBadKey},
        CheckCase{"Key15", [](Header& h) { h.set("Sec-WebSocket-Key", "AAAAAAAAAAAAAAAAAAAA"); }, 400, texts::kBadKey},
        CheckCase{"Key17", [](Header& h) { h.set("Sec-WebSocket-Key", "AAAAAAAAAAAAAAAAAAAAAAA="); }, 400,
                  texts::kBadKey},
        CheckCase{"KeyNotBase64", [](Header& h) { h.set("Sec-WebSocket-Key", "********"); }, 400, texts::kBadKey}),
    [](const auto& param_info) { return param_info.param.name; });

// No refusal, nullopt, is the success result. The Connection list, the capital letters in
// "WebSocket" and an origin equal to the host must all pass, as must the header set as it comes.
TEST(CheckHandshake, AcceptsTheUsualVariants) {
  Header h = UpgradeHeader();
  h.set("Connection", "keep-alive, Upgrade");
  h.set("Upgrade", "WebSocket");
  h.set("Origin", "http://127.0.0.1:8199");
  EXPECT_EQ(CheckHandshake(h), std::nullopt);
  EXPECT_EQ(CheckHandshake(UpgradeHeader()), std::nullopt);
}

// The time is passed in, so the Date line can be compared exactly. The body is the status text and
// a newline, and Content-Length counts both: 11 + 1 = 12 for "Bad Request", 9 + 1 = 10 for
// "Forbidden" and 21 + 1 = 22 for the last one. Each refusal also names the supported protocol
// version, whatever its cause.
TEST(Responses, RefusalIsAWholeAnswer) {
  const std::time_t t = 1136214245;  // Mon, 02 Jan 2006 15:04:05 GMT
  EXPECT_EQ(RefusalResponse(400, t),
            "HTTP/1.1 400 Bad Request\r\n"
            "Content-Length: 12\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Date: Mon, 02 Jan 2006 15:04:05 GMT\r\n"
            "Sec-Websocket-Version: 13\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "\r\n"
            "Bad Request\n");
  EXPECT_EQ(RefusalResponse(403, t),
            "HTTP/1.1 403 Forbidden\r\n"
            "Content-Length: 10\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Date: Mon, 02 Jan 2006 15:04:05 GMT\r\n"
            "Sec-Websocket-Version: 13\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "\r\n"
            "Forbidden\n");
  EXPECT_EQ(RefusalResponse(500, t),
            "HTTP/1.1 500 Internal Server Error\r\n"
            "Content-Length: 22\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Date: Mon, 02 Jan 2006 15:04:05 GMT\r\n"
            "Sec-Websocket-Version: 13\r\n"
            "X-Content-Type-Options: nosniff\r\n"
            "\r\n"
            "Internal Server Error\n");
}

// The status line, three headers and the blank line are everything. Unlike a refusal, this answer
// has no Date and no Content-Length, since the bytes after the blank line already belong to the
// websocket protocol.
TEST(Responses, SwitchingProtocolsIsExactlyFiveLines) {
  EXPECT_EQ(SwitchingProtocolsResponse("dGhlIHNhbXBsZSBub25jZQ=="),
            "HTTP/1.1 101 Switching Protocols\r\n"
            "Upgrade: websocket\r\n"
            "Connection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
            "\r\n");
}

// Runs the upgrade of `req` to its end.
UpgradeResult RunUpgrade(boost::asio::io_context& io, testing::FakeUpgradeRequest& req) {
  UpgradeResult result;
  bool done = false;
  // The coroutine holds references to `result`, `req` and `done`, so it has to finish before this
  // function returns. The check of `done` below reports an upgrade that is still suspended once
  // the context has no more to do.
  testing::Start(
      io.get_executor(), [&]() -> boost::asio::awaitable<void> { result = co_await Upgrade(req); }, &done);
  testing::RunUntilIdle(io);
  EXPECT_TRUE(done);
  return result;
}

// A request that fails the checks is answered through the request itself. The connection is not
// taken over and its stream gets no bytes.
TEST(Upgrade, RefusalIsWrittenDirectlyAndNothingIsTakenOver) {
  boost::asio::io_context io;
  testing::FakeStream stream(io.get_executor());
  Header h = UpgradeHeader();
  h.set("Sec-WebSocket-Version", "8");
  testing::FakeUpgradeRequest req(h, &stream);
  UpgradeResult r = RunUpgrade(io, req);
  // The lines below dereference `err`, so the test has to end here when it is empty.
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->text(), texts::kUnsupportedVersion);
  EXPECT_FALSE(r.conn);
  EXPECT_EQ(req.hijack_calls, 0);
  EXPECT_TRUE(req.direct.starts_with("HTTP/1.1 400 Bad Request\r\n")) << req.direct;
  EXPECT_TRUE(req.direct.ends_with("\r\n\r\nBad Request\n")) << req.direct;
  // The refusal goes out exactly as built, without headers added on the way.
  EXPECT_EQ(req.direct.find("Trace-Id"), std::string::npos);
  EXPECT_EQ(req.direct.find("Server:"), std::string::npos);
  EXPECT_EQ(stream.written(), "");
}

// The origin differs from the host only in its port, which is enough for a 403. The error text is
// compared by its beginning only.
TEST(Upgrade, ForbiddenOrigin) {
  boost::asio::io_context io;
  testing::FakeStream stream(io.get_executor());
  Header h = UpgradeHeader();
  h.set("Origin", "http://127.0.0.1:1234");
  testing::FakeUpgradeRequest req(h, &stream);
  UpgradeResult r = RunUpgrade(io, req);
  ASSERT_TRUE(r.err);
  EXPECT_TRUE(r.err->text().starts_with("websocket: request origin not allowed by"));
  EXPECT_TRUE(req.direct.starts_with("HTTP/1.1 403 Forbidden\r\n"));
  EXPECT_TRUE(req.direct.ends_with("\r\n\r\nForbidden\n"));
}

// The handshake itself is valid here, and the failure comes from the take-over. The connection
// still belongs to the request, so the 500 can go out through it, and the caller gets the text of
// the take-over error unchanged.
TEST(Upgrade, FailedTakeOverIsRefusedWith500AndItsText) {
  boost::asio::io_context io;
  testing::FakeStream stream(io.get_executor());
  testing::FakeUpgradeRequest req(UpgradeHeader(), &stream);
  req.hijack_error = errors::Text("http: connection has been hijacked already");
  UpgradeResult r = RunUpgrade(io, req);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->text(), "http: connection has been hijacked already");
  EXPECT_TRUE(req.direct.starts_with("HTTP/1.1 500 Internal Server Error\r\n"));
  EXPECT_TRUE(req.direct.ends_with("\r\n\r\nInternal Server Error\n"));
  EXPECT_EQ(stream.written(), "");
}

// A client has to wait for the 101 before it sends frames, so bytes already buffered after the
// request are refused. They are noticed after the take-over, when the request can no longer
// answer, so the stream is closed with nothing written.
TEST(Upgrade, DataSentWithTheHandshakeClosesWithoutAnswer) {
  boost::asio::io_context io;
  testing::FakeStream stream(io.get_executor());
  testing::FakeUpgradeRequest req(UpgradeHeader(), &stream);
  req.buffered_bytes = 7;
  UpgradeResult r = RunUpgrade(io, req);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->text(), texts::kDataBeforeHandshake);
  EXPECT_EQ(req.hijack_calls, 1);
  EXPECT_EQ(req.direct, "");
  EXPECT_EQ(stream.written(), "");
  EXPECT_TRUE(stream.closed());
}

// The client offers subprotocols and an extension, and the answer names neither, which means that
// none is agreed and frames go uncompressed.
TEST(Upgrade, AcceptedRequestGetsThe101InOneWrite) {
  boost::asio::io_context io;
  testing::FakeStream stream(io.get_executor());
  Header h = UpgradeHeader();
  h.set("Sec-WebSocket-Protocol", "chat, superchat");
  h.set("Sec-WebSocket-Extensions", "permessage-deflate; client_max_window_bits");
  testing::FakeUpgradeRequest req(h, &stream);
  UpgradeResult r = RunUpgrade(io, req);
  // The streamed text is evaluated only when the assertion fails, so `err` is not dereferenced
  // when it is empty.
  ASSERT_FALSE(r.err) << r.err->text();
  ASSERT_TRUE(r.conn);
  EXPECT_EQ(req.direct, "");
  // The whole answer leaves in a single write, so the client does not get it in separately sent
  // pieces.
  EXPECT_EQ(stream.write_calls(), 1);
  EXPECT_EQ(stream.written(),
            "HTTP/1.1 101 Switching Protocols\r\n"
            "Upgrade: websocket\r\n"
            "Connection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
            "\r\n");
  // The stream must stay open, as the returned connection goes on using it.
  EXPECT_FALSE(stream.closed());
}

// After the take-over nothing else would close the stream, so the failing upgrade has to do it.
// The caller gets the message of the write error and no connection.
TEST(Upgrade, FailedWriteOfThe101ClosesWithTheWriteError) {
  boost::asio::io_context io;
  testing::FakeStream stream(io.get_executor());
  // Set before the upgrade starts, so the first write, the one with the 101, is the one that
  // fails.
  stream.FailWrites(boost::asio::error::broken_pipe);
  testing::FakeUpgradeRequest req(UpgradeHeader(), &stream);
  UpgradeResult r = RunUpgrade(io, req);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->text(), boost::system::error_code(boost::asio::error::broken_pipe).message());
  EXPECT_TRUE(stream.closed());
  EXPECT_FALSE(r.conn);
}

}  // namespace
}  // namespace vesk::websocket
