// Frames the server writes: unmasked, FIN set, RSV clear, the shortest length form, one write each.
#include <gtest/gtest.h>

#include "support/conn_harness.h"
#include "support/fake_upgrade_request.h"
#include "support/ws_frames.h"
#include "websocket/close_status.h"
#include "websocket/frame.h"

namespace vesk::websocket {
namespace {

struct HeaderCase {
  std::uint64_t size;
  std::string bytes;
};

class HeaderTest : public ::testing::TestWithParam<HeaderCase> {};

// Only the first `n` bytes of the header buffer belong to the header, so the comparison stops
// there.
TEST_P(HeaderTest, TakesTheShortestLengthForm) {
  ServerHeader h;
  std::size_t n = EncodeServerHeader(h, Opcode::Text, GetParam().size);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.data()), n), GetParam().bytes);
}

// Sizes up to 125 fit in the second byte. From 126 to 65535 that byte is 0x7e and two bytes
// follow, so 126 gives 00 7e; beyond that it is 0x7f and eight bytes follow. Both forms put the
// high byte first. Headers that contain zero bytes are given with their length, as a plain literal
// would be cut at the first one.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderTest,
    ::testing::Values(HeaderCase{0, std::string("\x81\x00", 2)}, HeaderCase{1, "\x81\x01"}, HeaderCase{125, "\x81\x7d"},
                      HeaderCase{126, std::string("\x81\x7e\x00\x7e", 4)}, HeaderCase{65535, "\x81\x7e\xff\xff"},
                      HeaderCase{65536, std::string("\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
                      HeaderCase{(1ull << 32) + 5, std::string("\x81\x7f\x00\x00\x00\x01\x00\x00\x00\x05", 10)}));

// The first byte is the FIN bit 0x80 with the opcode in the low bits: 0x8a for a pong and 0x88 for
// a close.
TEST(Header, ControlOpcodes) {
  ServerHeader h;
  ASSERT_EQ(EncodeServerHeader(h, Opcode::Pong, 3), 2u);
  EXPECT_EQ(h[0], 0x8a);
  ASSERT_EQ(EncodeServerHeader(h, Opcode::Close, 0), 2u);
  EXPECT_EQ(h[0], 0x88);
  EXPECT_EQ(h[1], 0x00);
}

class WriteSizeTest : public ::testing::TestWithParam<std::size_t> {};

// The written bytes are compared with a freshly encoded header plus the payload, then parsed back
// to show that they make up exactly one frame.
TEST_P(WriteSizeTest, OneMessageIsOneFrameInOneWrite) {
  testing::ConnHarness h;
  std::string payload(GetParam(), '\0');
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
  PreparedFrame f = PrepareText(payload);
  ASSERT_EQ(testing::ErrText(h.Write(f)), "(no error)");
  EXPECT_EQ(h.stream.write_calls(), 1);
  ServerHeader expected_header;
  std::size_t hn = EncodeServerHeader(expected_header, Opcode::Text, payload.size());
  EXPECT_EQ(h.stream.written(), std::string(reinterpret_cast<const char*>(expected_header.data()), hn) + payload);
  auto frames = testing::ParseServerFrames(h.stream.written());
  ASSERT_TRUE(frames && frames->size() == 1);
  EXPECT_EQ((*frames)[0].b0, 0x81);
  EXPECT_FALSE((*frames)[0].masked);
}

// Takes both sides of each change of length form, 125 and 126, 65535 and 65536, along with the
// sizes around 512 and one payload of a mebibyte.
INSTANTIATE_TEST_SUITE_P(Sizes, WriteSizeTest,
                         ::testing::Values(0, 1, 125, 126, 511, 512, 513, 65535, 65536, 1u << 20));

// Writing must not consume or alter the prepared frame, since the second connection sends the same
// object.
TEST(Write, TheSamePreparedFrameServesManyConnections) {
  PreparedFrame f = PrepareText(std::string(700, 'x'));
  testing::ConnHarness a;
  testing::ConnHarness b;
  ASSERT_FALSE(a.Write(f));
  ASSERT_FALSE(b.Write(f));
  EXPECT_EQ(a.stream.written(), b.stream.written());
  EXPECT_EQ(f.payload->size(), 700u);
}

TEST(Write, NetworkFailureGivesItsText) {
  testing::ConnHarness h;
  h.stream.FailWrites(boost::asio::error::connection_reset);
  EXPECT_EQ(testing::ErrText(h.Write(PrepareText("x"))),
            boost::system::error_code(boost::asio::error::connection_reset).message());
}

// No byte had left when the time ran out, so the peer still stands at a frame boundary and the
// next frame can follow.
TEST(Write, StalledWriteRunsOutOfTimeAndLeavesTheStreamUsable) {
  testing::ConnHarness h;
  h.stream.StallWritesAfter(0);
  EXPECT_EQ(testing::ErrText(h.Write(PrepareText("x"), std::chrono::milliseconds(50))), "websocket: write timeout");
  h.stream.ResumeWrites();
  EXPECT_FALSE(h.Write(PrepareText("y")));
  EXPECT_EQ(h.stream.written(), "\x81\x01y");
}

// Three of the seven bytes went out: the two header bytes and "h". The peer still expects four
// payload bytes and would take a new frame for them, so later writes return the first error and
// send nothing.
TEST(Write, AFrameCutShortFailsEveryLaterWrite) {
  testing::ConnHarness h;
  h.stream.StallWritesAfter(3);
  EXPECT_EQ(testing::ErrText(h.Write(PrepareText("hello"), std::chrono::milliseconds(50))), "websocket: write timeout");
  h.stream.ResumeWrites();
  EXPECT_EQ(testing::ErrText(h.Write(PrepareText("again"))), "websocket: write timeout");
  EXPECT_EQ(h.stream.written(), "\x81\x05h");
}

// 1002 is 0x03ea, sent high byte first. A control frame may carry at most 125 bytes, and the code
// takes two of them, which leaves 123 for the reason.
TEST(ClosePayload, CodeInNetworkOrderAndReasonCutTo125Bytes) {
  EXPECT_EQ(ClosePayload(1002, "bad MASK"),
            "\x03\xea"
            "bad MASK");
  EXPECT_EQ(ClosePayload(1000, ""), "\x03\xe8");
  std::string long_reason(300, 'r');
  std::string p = ClosePayload(1002, long_reason);
  EXPECT_EQ(p.size(), 125u);
  EXPECT_EQ(p, "\x03\xea" + std::string(123, 'r'));
}

}  // namespace
}  // namespace vesk::websocket
