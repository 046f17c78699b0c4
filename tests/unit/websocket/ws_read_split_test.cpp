// Reading with borrowed buffers: every split of a client's bytes into two reads gives the same message
// and the same answers, with a second connection on the same thread reading whole messages between
// the two halves, and an idle connection holds no read buffer.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "support/error_text.h"
#include "support/fake_stream.h"
#include "support/io_run.h"
#include "support/ws_frames.h"
#include "websocket/close_status.h"
#include "websocket/conn.h"
#include "websocket/frame.h"

namespace vesk::websocket {
namespace {

namespace asio = boost::asio;
using testing::ClientFrame;
using testing::ErrText;
using testing::kFin;

struct SplitCase {
  std::string name;
  std::string bytes;                  // what the client sends, split in two at every point
  std::string data;                   // the message read (empty with an error)
  std::string error;                  // the read's error text, or empty
  std::string written;                // what the server writes meanwhile
  std::size_t decided_by = SIZE_MAX;  // the read ends once this many bytes are in (all, by default)
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
  return s;
}

std::string ServerFrame(Opcode op, std::string_view payload) {
  ServerHeader header;
  const std::size_t n = EncodeServerHeader(header, op, payload.size());
  return std::string(reinterpret_cast<const char*>(header.data()), n) + std::string(payload);
}

const SplitCase kCases[] = {
    {"MaskedText", ClientFrame(kFin | 1, "hello"), "hello", "", ""},
    {"SixteenBitLength", ClientFrame(kFin | 1, Pattern(700)), Pattern(700), "", ""},
    {"Fragments", ClientFrame(1, "Hel") + ClientFrame(0, "lo, ") + ClientFrame(kFin | 0, "world"), "Hello, world", "",
     ""},
    {"PingAndPongBetweenFragments",
     ClientFrame(1, "ab") + ClientFrame(kFin | 9, "p1") + ClientFrame(kFin | 10, "q") + ClientFrame(kFin | 0, "cd"),
     "abcd", "", ServerFrame(Opcode::Pong, "p1")},
    {"PingBeforeTheMessage", ClientFrame(kFin | 9, "") + ClientFrame(kFin | 1, "x"), "x", "",
     ServerFrame(Opcode::Pong, "")},
    {"Unmasked", ClientFrame(kFin | 1, "hi", false), "", "websocket: bad MASK",
     testing::ServerClose(kCloseProtocolError, "bad MASK"), 2},
};

// One thread's connections: `conn` is read in two halves, `other` reads whole messages in between.
struct TwoConnections {
  asio::io_context io;
  testing::FakeStream stream{io.get_executor()};
  testing::FakeStream other_stream{io.get_executor()};
  Conn conn{stream};
  Conn other{other_stream};

  Message ReadOther(const std::string& bytes) {
    other_stream.Feed(bytes);
    std::optional<Message> out;
    testing::Start(io.get_executor(), [&]() -> asio::awaitable<void> { out = co_await other.ReadMessage(); });
    EXPECT_TRUE(testing::RunUntil(io, [&] { return out.has_value(); }));
    return out ? std::move(*out) : Message{};
  }
};

void CheckEverySplit(const SplitCase& c, bool readiness_waits) {
  for (std::size_t split = 0; split < c.bytes.size(); ++split) {
    SCOPED_TRACE("split at " + std::to_string(split) + (readiness_waits ? "" : ", no readiness waits"));
    TwoConnections t;
    t.stream.set_readiness_waits(readiness_waits);
    t.other_stream.set_readiness_waits(readiness_waits);
    std::optional<Message> out;
    t.stream.Feed(c.bytes.substr(0, split));
    testing::Start(t.io.get_executor(), [&]() -> asio::awaitable<void> { out = co_await t.conn.ReadMessage(); });
    ASSERT_TRUE(testing::RunUntil(t.io, [&] { return out.has_value() || t.stream.read_pending(); }));
    // The other connection's bytes go through the same thread's buffers meanwhile.
    const std::string filler = Pattern(300);
    EXPECT_EQ(t.ReadOther(ClientFrame(kFin | 1, filler)).data, filler);
    EXPECT_EQ(t.ReadOther(ClientFrame(kFin | 2, "zz")).data, "zz");
    if (split < c.decided_by) {
      ASSERT_FALSE(out.has_value()) << "the read ended with part of its bytes";
      t.stream.Feed(c.bytes.substr(split));
    }
    ASSERT_TRUE(testing::RunUntil(t.io, [&] { return out.has_value(); }));
    if (c.error.empty()) {
      ASSERT_FALSE(out->err) << out->err->text();
      EXPECT_EQ(out->data, c.data);
    } else {
      EXPECT_EQ(ErrText(out->err), c.error);
    }
    EXPECT_EQ(t.stream.written(), c.written);
  }
}

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, EverySplitGivesTheSameMessage) { CheckEverySplit(GetParam(), true); }
TEST_P(SplitTest, EverySplitGivesTheSameMessageWithoutReadinessWaits) { CheckEverySplit(GetParam(), false); }

INSTANTIATE_TEST_SUITE_P(Table, SplitTest, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(ReadBuffer, AnIdleConnectionHoldsNoneAndBytesLeftOverKeepIt) {
  TwoConnections t;
  std::optional<Message> out;
  const auto start = [&] {
    out.reset();
    testing::Start(t.io.get_executor(), [&]() -> asio::awaitable<void> { out = co_await t.conn.ReadMessage(); });
  };
  start();
  ASSERT_TRUE(testing::RunUntil(t.io, [&] { return t.stream.read_pending(); }));
  EXPECT_FALSE(t.conn.holds_read_buffer());

  // Two messages in one read: the second stays in the buffer, which the connection keeps.
  t.stream.Feed(ClientFrame(kFin | 1, "one") + ClientFrame(kFin | 1, "two"));
  ASSERT_TRUE(testing::RunUntil(t.io, [&] { return out.has_value(); }));
  EXPECT_EQ(out->data, "one");
  EXPECT_TRUE(t.conn.holds_read_buffer());
  const int reads = t.stream.read_calls();
  start();
  ASSERT_TRUE(testing::RunUntil(t.io, [&] { return out.has_value(); }));
  EXPECT_EQ(out->data, "two");
  EXPECT_EQ(t.stream.read_calls(), reads) << "the buffered message needed no read";

  // Waiting again: the buffer went back to the thread's pool.
  start();
  ASSERT_TRUE(testing::RunUntil(t.io, [&] { return t.stream.read_pending(); }));
  EXPECT_FALSE(t.conn.holds_read_buffer());
  EXPECT_GE(PooledBufferCount(), 1u);
  EXPECT_EQ(t.stream.readiness_waits(), 2);

  // A stream without readiness waits (TLS) keeps its buffer while it waits, as it must read to wait.
  t.stream.FinishInput();
  ASSERT_TRUE(testing::RunUntil(t.io, [&] { return out.has_value(); }));
  t.other_stream.set_readiness_waits(false);
  EXPECT_EQ(t.ReadOther(ClientFrame(kFin | 1, "tls")).data, "tls");
  std::optional<Message> other_out;
  testing::Start(t.io.get_executor(), [&]() -> asio::awaitable<void> { other_out = co_await t.other.ReadMessage(); });
  ASSERT_TRUE(testing::RunUntil(t.io, [&] { return t.other_stream.read_pending(); }));
  EXPECT_TRUE(t.other.holds_read_buffer());
  t.other_stream.FinishInput();
  ASSERT_TRUE(testing::RunUntil(t.io, [&] { return other_out.has_value(); }));
}

TEST(ReadBuffer, EndReadingStopsAReadinessWait) {
  TwoConnections t;
  std::optional<Message> out;
  testing::Start(t.io.get_executor(), [&]() -> asio::awaitable<void> { out = co_await t.conn.ReadMessage(); });
  ASSERT_TRUE(testing::RunUntil(t.io, [&] { return t.stream.read_pending(); }));
  t.conn.EndReading(errors::Text("ended"));
  ASSERT_TRUE(testing::RunUntil(t.io, [&] { return out.has_value(); }));
  EXPECT_EQ(ErrText(out->err), "ended");
  EXPECT_EQ(t.stream.read_calls(), 0) << "nothing was read";
}

TEST(ReadBuffer, TheConnectionItselfHoldsNoByteBuffer) {
  // Neither the read buffer nor the write staging is part of the connection.
  EXPECT_LT(sizeof(Conn), kReadBufferSize) << sizeof(Conn);
}

TEST(ReadBuffer, ThePoolKeepsABoundedNumber) {
  std::vector<std::unique_ptr<PooledBuffer>> taken;
  for (int i = 0; i < 100; ++i) taken.push_back(BorrowBuffer());
  for (auto& b : taken) ReturnBuffer(std::move(b));
  EXPECT_LE(PooledBufferCount(), 16u);
  EXPECT_GE(PooledBufferCount(), 1u);
  ReturnBuffer(nullptr);
}

}  // namespace
}  // namespace vesk::websocket
