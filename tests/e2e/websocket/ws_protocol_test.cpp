// What no polite client sends, on raw sockets against the real binary: frame-header violations, close
// frames of every kind, a ping between fragments, data sent with the handshake, a dropped connection.
// Each answer is checked to the byte, up to the end of the connection, so that nothing the HTTP layer
// might add after the take-over could slip through.
#include <gtest/gtest.h>

#include "support/chat_server.h"
#include "support/ws_client.h"

namespace vesk::testing {
namespace {

// Upgrades and waits until the hub holds the connection: its own probe message comes back.
void Join(WsClient& c, std::uint16_t port, const std::string& probe = "joined") {
  ASSERT_TRUE(c.Upgrade(port));
  c.Send(ClientFrame(kFin | 1, probe));
  auto f = c.ReadFrame();
  ASSERT_TRUE(f);
  ASSERT_EQ(f->payload, probe);
}

TEST_F(ChatServerTest, The101IsExactAndNothingPrecedesTheFirstFrame) {
  WsClient c(port_);
  c.Send(HandshakeRequest(WsClient::Host(port_)));
  auto a = c.ReadResponse(/*with_body=*/false);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->head,
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
  EXPECT_EQ(c.pending(), "");
  c.Send(ClientFrame(kFin | 1, "first"));
  auto f = c.ReadFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->b0, 0x81);
  EXPECT_EQ(f->header_size, 2u);
  EXPECT_EQ(f->payload, "first");
}

struct ProtocolCase {
  std::string name;
  std::string frames;  // sent after the upgrade
  std::string answer;  // everything the server sends before it ends the connection
  std::string line;    // the chat line on standard error
};

class RawProtocol : public ChatServerTest, public ::testing::WithParamInterface<ProtocolCase> {};

TEST_P(RawProtocol, AnswersClosesAndLogs) {
  WsClient c(port_);
  ASSERT_TRUE(c.Upgrade(port_));
  c.Send(GetParam().frames);
  std::string rest;
  EXPECT_TRUE(c.ReadUntilClosed(&rest));
  EXPECT_EQ(rest, GetParam().answer);
  EXPECT_TRUE(WaitForLine(GetParam().line)) << Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    Table, RawProtocol,
    ::testing::Values(ProtocolCase{"Unmasked", ClientFrame(kFin | 1, "hi", false), ServerClose(1002, "bad MASK"),
                                   "Error reading message: websocket: bad MASK"},
                      ProtocolCase{"Rsv1", ClientFrame(kFin | 0x40 | 1, "hi"), ServerClose(1002, "RSV1 set"),
                                   "Error reading message: websocket: RSV1 set"},
                      ProtocolCase{"Rsv2Rsv3", ClientFrame(kFin | 0x30 | 1, "hi"),
                                   ServerClose(1002, "RSV2 set, RSV3 set"),
                                   "Error reading message: websocket: RSV2 set, RSV3 set"},
                      ProtocolCase{"Opcode3", ClientFrame(kFin | 3, "x"), ServerClose(1002, "bad opcode 3"),
                                   "Error reading message: websocket: bad opcode 3"},
                      ProtocolCase{"Opcode11Unmasked", ClientFrame(kFin | 11, "x", false),
                                   ServerClose(1002, "bad opcode 11, bad MASK"),
                                   "Error reading message: websocket: bad opcode 11, bad MASK"},
                      ProtocolCase{"ContinuationFirst", ClientFrame(kFin | 0, "x"),
                                   ServerClose(1002, "continuation after FIN"),
                                   "Error reading message: websocket: continuation after FIN"},
                      ProtocolCase{"CloseCarrying1005", ClientClose(1005), ServerClose(1002, "bad close code 1005"),
                                   "Error reading message: websocket: bad close code 1005"},
                      ProtocolCase{"EmptyClose", ClientClose(std::nullopt), ServerClose(std::nullopt),
                                   "Error reading message: websocket: close 1005 (no status)"},
                      ProtocolCase{"NormalCloseWithReason", ClientClose(1000, "see you"), ServerClose(1000),
                                   "Error reading message: websocket: close 1000 (normal): see you"},
                      ProtocolCase{"CloseWithoutDescription", ClientClose(4000), ServerClose(4000),
                                   "Error reading message: websocket: close 4000"}),
    [](const auto& param_info) { return param_info.param.name; });

TEST_F(ChatServerTest, AMessageAndACloseSentTogether) {
  WsClient listener(port_);
  Join(listener, port_, "listener");
  WsClient sender(port_);
  Join(sender, port_, "sender");
  ASSERT_TRUE(listener.ReadFrame());  // the sender's probe
  // The close is read once the broadcaster has taken the message. The message then reaches the sender
  // before its close echo, or the sender has already left, or the write fails with "close sent".
  sender.Send(ClientFrame(kFin | 1, "last words") + ClientClose(1000));
  auto f = listener.ReadFrame();
  ASSERT_TRUE(f);
  EXPECT_EQ(f->payload, "last words");
  std::string rest;
  EXPECT_TRUE(sender.ReadUntilClosed(&rest));
  EXPECT_TRUE(rest == ServerText("last words") + ServerClose(1000) || rest == ServerClose(1000)) << rest;
  EXPECT_TRUE(WaitForLine("Error reading message: websocket: close 1000 (normal)")) << Stderr();

  // One more fan-out, which starts only after the one above has ended with its lines written.
  listener.Send(ClientFrame(kFin | 1, "after"));
  auto after = listener.ReadFrame();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->payload, "after");
  const std::string log = Stderr();
  std::size_t write_failures = 0;
  for (std::size_t pos = 0; (pos = log.find("Error writing message:", pos)) != std::string::npos; ++pos) {
    ++write_failures;
  }
  EXPECT_EQ(write_failures,
            static_cast<std::size_t>(CountChatLines(log, "Error writing message: websocket: close sent")))
      << log;
}

TEST_F(ChatServerTest, PingBetweenFragmentsIsAnsweredAtOnce) {
  WsClient c(port_);
  ASSERT_TRUE(c.Upgrade(port_));
  c.Send(ClientFrame(1, "Hel") + ClientFrame(kFin | 9, "ping!"));
  auto pong = c.ReadFrame();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->b0, 0x8a);
  EXPECT_EQ(pong->payload, "ping!");
  c.Send(ClientFrame(0, "l") + ClientFrame(kFin | 0, "o"));
  auto msg = c.ReadFrame();
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->b0, 0x81);
  EXPECT_EQ(msg->payload, "Hello");
}

TEST_F(ChatServerTest, AnEmptyMessageIsBroadcastEmpty) {
  WsClient c(port_);
  Join(c, port_);
  c.Send(ClientFrame(kFin | 1, ""));
  auto msg = c.ReadFrame();
  ASSERT_TRUE(msg);
  EXPECT_EQ(msg->b0, 0x81);
  EXPECT_EQ(msg->header_size, 2u);
  EXPECT_EQ(msg->payload, "");
}

TEST_F(ChatServerTest, TheOneMiBMessageArrivesAsOneFrame) {
  WsClient listener(port_);
  Join(listener, port_, "listener");
  WsClient sender(port_);
  Join(sender, port_, "sender");
  ASSERT_TRUE(listener.ReadFrame());  // the sender's probe
  const std::string big(1 << 20, 'q');
  sender.Send(ClientFrame(2, big.substr(0, 1000)) + ClientFrame(kFin | 0, big.substr(1000)));
  for (WsClient* c : {&listener, &sender}) {
    auto f = c->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->b0, 0x81);
    EXPECT_EQ(f->header_size, 10u);
    EXPECT_EQ(f->payload.size(), big.size());
    EXPECT_TRUE(f->payload == big);
  }
}

TEST_F(ChatServerTest, DataSentWithTheHandshakeClosesWithoutAnswer) {
  WsClient c(port_);
  c.Send(HandshakeRequest(WsClient::Host(port_)) + ClientFrame(kFin | 1, "too early"));
  std::string rest;
  EXPECT_TRUE(c.ReadUntilClosed(&rest));
  EXPECT_EQ(rest, "");
  EXPECT_TRUE(WaitForLine("WebSocket upgrade failed: websocket: client sent data before handshake is complete"))
      << Stderr();
}

TEST_F(ChatServerTest, ADroppedConnectionIsAnAbnormalClosure) {
  WsClient c(port_);
  Join(c, port_);
  c.Send(ClientFrame(1, "half a mess"));
  c.Drop();
  EXPECT_TRUE(WaitForLine("Error reading message: websocket: close 1006 (abnormal closure): unexpected EOF"))
      << Stderr();
}

}  // namespace
}  // namespace vesk::testing
