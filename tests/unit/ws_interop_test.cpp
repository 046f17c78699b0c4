// The WebSocket layer and the hub behind a bare TCP front end, against a third-party client library
// and raw sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tests/e2e/ws_raw_client.h"
#include "tests/unit/ws_chat_support.h"
#include "tests/unit/ws_loopback_server.h"

namespace vesk::wstest {
namespace {

// Drives the chat from outside through a LoopbackServer, either with a Python script run as a
// child process or with a RawClient that puts chosen bytes on the socket. Each test has its own
// server, so ports, hub and session counts are not shared between tests. Tests that check the log
// first wait for the session to end and only then read it, because reading stops the capture of
// stderr. The tables cover protocol errors and refused handshakes, and the single tests cover
// message size, fragments and lost connections.
std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// A status of -1 means that the command could not be started or did not exit normally.
struct ClientRun {
  int status = -1;
  std::string output;
};

// The command passes through a shell without quoting, so scenario and url must hold no characters
// special to it. The script's stderr is merged into the output, which the caller prints when the
// status is not 0.
ClientRun RunClients(const std::string& scenario, const std::string& url) {
  std::string cmd = Python() + " " VESK_TESTS_DIR "/e2e/ws/clients.py " + scenario + " " + url + " 2>&1";
  ClientRun r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  // The pipe has been read to its end by now, so the child cannot block on a full pipe while
  // pclose waits for it.
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// The server is a member and so is built before SetUp starts the capture and destroyed after
// TearDown ends it. TearDown calls Log because a capture left open would collide with the one the
// next test starts.
class InteropTest : public ::testing::Test {
 protected:
  void SetUp() override { ::testing::internal::CaptureStderr(); }
  void TearDown() override { Log(); }
  // The chat's lines so far (ends the capture).
  const std::string& Log() {
    // The captured text can be fetched only once, so it is kept for later calls. A flag is needed
    // since an empty log is a valid result.
    if (!log_taken_) {
      log_ = ::testing::internal::GetCapturedStderr();
      log_taken_ = true;
    }
    return log_;
  }
  // Waits until `n` sessions have ended, so that their lines are written.
  void WaitSessions(int n) { EXPECT_TRUE(WaitFor([&] { return server_.sessions_ended() >= n; })); }
  // Accepts the text directly after "] ", where more may follow it on the line, or after a space
  // if it runs to the end of the line.
  bool Logged(const std::string& rest) {
    const std::string& log = Log();
    return log.find("] " + rest) != std::string::npos || log.find(" " + rest + "\n") != std::string::npos;
  }

  LoopbackServer server_;
  std::string log_;
  bool log_taken_ = false;
};

class ThirdPartyClient : public InteropTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ThirdPartyClient, Scenario) {
  ClientRun r = RunClients(GetParam(), server_.url());
  EXPECT_EQ(r.status, 0) << r.output;
}

// The scenario doubles as the test's name, so it may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Scenarios, ThirdPartyClient,
                         ::testing::Values("two_clients", "order", "binary", "big", "fragmented",
                                           "close_normal", "ping"),
                         [](const auto& info) { return info.param; });

TEST_F(InteropTest, TheOneMiBMessageArrivesAsOneFrame) {
  RawClient listener(server_.port());
  ASSERT_TRUE(listener.Upgrade(server_.port()));
  ASSERT_TRUE(WaitFor([&] { return server_.sessions_ended() == 0; }));
  RawClient sender(server_.port());
  ASSERT_TRUE(sender.Upgrade(server_.port()));
  std::string big(1 << 20, 'q');
  // The message is sent as binary in two fragments, 1000 bytes and then 1047576, yet it must
  // arrive as a single text frame, 0x81. A length above 65535 needs the 10-byte header: 2 bytes
  // plus an 8-byte length.
  sender.Send(ClientFrame(2, big.substr(0, 1000)) + ClientFrame(kFin | 0, big.substr(1000)));
  auto f = listener.ReadFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->b0, 0x81);
  EXPECT_EQ(f->header_size, 10u);
  EXPECT_EQ(f->payload.size(), big.size());
  EXPECT_EQ(f->payload, big);
}

TEST_F(InteropTest, The101IsExactAndNothingPrecedesTheFirstFrame) {
  RawClient c(server_.port());
  c.Send(HandshakeRequest(RawClient::Host(server_.port())));
  auto a = c.ReadAnswer(false);
  ASSERT_TRUE(a);
  // Comparing the whole head fixes the order of the headers and rules out extra ones. The accept
  // value is derived from the client's key, so it matches only while HandshakeRequest sends the
  // same key.
  EXPECT_EQ(a->head,
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
  c.Send(ClientFrame(kFin | 1, "first"));
  auto f = c.ReadFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->b0, 0x81);
  EXPECT_EQ(f->payload, "first");
}

struct RawCase {
  std::string name;
  std::string frames;       // sent after the upgrade
  std::string close_frame;  // the server's answer
  std::string line;         // after "Error reading message: "
};

class RawProtocol : public InteropTest, public ::testing::WithParamInterface<RawCase> {};

// The bytes up to the end of the connection must equal the close frame, so any other frame sent
// before or after it fails the test.
TEST_P(RawProtocol, AnswersAndLogs) {
  {
    RawClient c(server_.port());
    ASSERT_TRUE(c.Upgrade(server_.port()));
    c.Send(GetParam().frames);
    std::string rest;
    EXPECT_TRUE(c.ReadUntilClosed(&rest));
    EXPECT_EQ(rest, GetParam().close_frame);
  }
  WaitSessions(1);
  EXPECT_TRUE(Logged("Error reading message: " + GetParam().line)) << Log();
}

// An empty close is logged as 1005, but a close frame that carries 1005 is itself an error and
// gets 1002. In the Rsv2Rsv3 row, 0x30 sets bits 0x20 and 0x10, and the answer names both. A
// normal close is answered with its code but without the client's reason.
INSTANTIATE_TEST_SUITE_P(
    Table, RawProtocol,
    ::testing::Values(
        RawCase{"Unmasked", ClientFrame(kFin | 1, "hi", false), ServerClose(1002, "bad MASK"), "websocket: bad MASK"},
        RawCase{"Rsv1", ClientFrame(kFin | 0x40 | 1, "hi"), ServerClose(1002, "RSV1 set"), "websocket: RSV1 set"},
        RawCase{"Rsv2Rsv3", ClientFrame(kFin | 0x30 | 1, "hi"), ServerClose(1002, "RSV2 set, RSV3 set"),
                "websocket: RSV2 set, RSV3 set"},
        RawCase{"Opcode3", ClientFrame(kFin | 3, "x"), ServerClose(1002, "bad opcode 3"), "websocket: bad opcode 3"},
        RawCase{"Opcode11", ClientFrame(kFin | 11, "x"), ServerClose(1002, "bad opcode 11"), "websocket: bad opcode 11"},
        RawCase{"CloseCarrying1005", ClientClose(1005), ServerClose(1002, "bad close code 1005"),
                "websocket: bad close code 1005"},
        RawCase{"EmptyClose", ClientClose(std::nullopt), ServerClose(std::nullopt), "websocket: close 1005 (no status)"},
        RawCase{"NormalCloseWithReason", ClientClose(1000, "bye now"), ServerClose(1000),
                "websocket: close 1000 (normal): bye now"}),
    [](const auto& info) { return info.param.name; });

TEST_F(InteropTest, AMessageOverTheBoundIsRefusedWith1009) {
  {
    RawClient c(server_.port());
    ASSERT_TRUE(c.Upgrade(server_.port()));
    // Only the header: the refusal comes before any payload is read.
    std::string header = {static_cast<char>(0x81), static_cast<char>(0xff)};
    // One byte more than the 1 MiB message that another test sees delivered. The 0xff before it is
    // the mask bit plus 127, which announces an 8-byte length.
    const std::uint64_t length = (1u << 20) + 1;
    // Writes the length with its highest byte first: 1048577 becomes 00 00 00 00 00 10 00 01.
    for (int i = 7; i >= 0; --i) header.push_back(static_cast<char>(length >> (8 * i)));
    // The four bytes of the masking key complete the header.
    c.Send(header + "\x01\x02\x03\x04");
    std::string rest;
    EXPECT_TRUE(c.ReadUntilClosed(&rest));
    EXPECT_EQ(rest, ServerClose(1009));
  }
  WaitSessions(1);
  EXPECT_TRUE(Logged("Error reading message: websocket: read limit exceeded")) << Log();
}

TEST_F(InteropTest, PingBetweenFragmentsIsAnsweredAtOnce) {
  RawClient c(server_.port());
  ASSERT_TRUE(c.Upgrade(server_.port()));
  // The text frame lacks the FIN bit, so the message is still open when the ping arrives. The
  // pong, 0x8a, is read before "lo" is sent, so it cannot depend on the message being finished.
  c.Send(ClientFrame(1, "Hel") + ClientFrame(kFin | 9, "ping!"));
  auto pong = c.ReadFrame();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->b0, 0x8a);
  EXPECT_EQ(pong->payload, "ping!");
  c.Send(ClientFrame(kFin | 0, "lo"));
  auto msg = c.ReadFrame();
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->b0, 0x81);
  EXPECT_EQ(msg->payload, "Hello");
}

TEST_F(InteropTest, DataSentWithTheHandshakeClosesWithoutAnswer) {
  {
    RawClient c(server_.port());
    // A single Send puts the frame right behind the request head, so the server can read both
    // together and report the surplus through Hijack. The empty rest shows that not even a 101 is
    // sent.
    c.Send(HandshakeRequest(RawClient::Host(server_.port())) + ClientFrame(kFin | 1, "too early"));
    std::string rest;
    EXPECT_TRUE(c.ReadUntilClosed(&rest));
    EXPECT_EQ(rest, "");
  }
  WaitSessions(1);
  EXPECT_TRUE(Logged("WebSocket upgrade failed: websocket: client sent data before handshake is complete")) << Log();
}

TEST_F(InteropTest, DroppedConnectionIsAnAbnormalClosure) {
  {
    RawClient c(server_.port());
    ASSERT_TRUE(c.Upgrade(server_.port()));
    // Without the FIN bit the message stays incomplete, and no close frame follows it.
    c.Send(ClientFrame(1, "half a mess"));
    c.Drop();
  }
  WaitSessions(1);
  EXPECT_TRUE(Logged("Error reading message: websocket: close 1006 (abnormal closure): unexpected EOF")) << Log();
}

struct RefusalCase {
  std::string name;
  std::vector<std::string> headers;
  int status;
  std::string body;
};

class Refusal : public InteropTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, StatusHeadersAndBody) {
  RawClient c(server_.port());
  c.Send(HandshakeRequest(RawClient::Host(server_.port()), GetParam().headers));
  auto a = c.ReadAnswer();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, GetParam().status);
  EXPECT_EQ(a->Header("Sec-Websocket-Version"), "13");
  EXPECT_EQ(a->Header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(a->Header("X-Content-Type-Options"), "nosniff");
  EXPECT_TRUE(a->Header("Date"));
  EXPECT_EQ(a->Header("Content-Length"), std::to_string(GetParam().body.size()));
  EXPECT_FALSE(a->Header("Trace-Id"));
  EXPECT_FALSE(a->Header("Server"));
  EXPECT_EQ(a->body, GetParam().body);
  WaitSessions(1);
  // Only the common start of the line is checked, as the rows fail for different reasons.
  EXPECT_NE(Log().find("WebSocket upgrade failed: websocket: "), std::string::npos) << Log();
}

// Origin mismatches give 403 and the other rows 400. OriginOtherPort names the server's own
// address with port 1, so the port must take part in the comparison.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusal,
    ::testing::Values(
        RefusalCase{"PlainGet", {"--no-defaults", "Connection: keep-alive"}, 400, "Bad Request\n"},
        RefusalCase{"NoUpgradeHeader", {"Connection: Upgrade", "Sec-WebSocket-Version: 13", "--no-defaults"}, 400,
                    "Bad Request\n"},
        RefusalCase{"Version8",
                    {"--no-defaults", "Upgrade: websocket", "Sec-WebSocket-Version: 8",
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ=="},
                    400, "Bad Request\n"},
        RefusalCase{"OriginOtherPort", {"Origin: http://127.0.0.1:1"}, 403, "Forbidden\n"},
        RefusalCase{"OriginNull", {"Origin: null"}, 403, "Forbidden\n"},
        RefusalCase{"Key15Bytes",
                    {"--no-defaults", "Upgrade: websocket", "Sec-WebSocket-Version: 13",
                     "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAA"},
                    400, "Bad Request\n"}),
    [](const auto& info) { return info.param.name; });

// Upgrade is the second entry of the Connection list, and "WebSocket" is in mixed case, so the
// headers must be matched by token and without regard to case. The Origin carries the server's own
// host and port.
TEST_F(InteropTest, SameOriginAndTokenVariantsAreAccepted) {
  RawClient c(server_.port());
  c.Send(HandshakeRequest(RawClient::Host(server_.port()),
                          {"--no-defaults", "Connection: keep-alive, Upgrade", "Upgrade: WebSocket",
                           "Sec-WebSocket-Version: 13", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==",
                           "Origin: http://" + RawClient::Host(server_.port())}));
  auto a = c.ReadAnswer(false);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->status, 101);
}

}  // namespace
}  // namespace vesk::wstest
