// Reading: message assembly, every frame-header check with its close frame and error text, close
// codes, the close echo, control frames between fragments, the size bounds and the ends of a stream.
#include <gtest/gtest.h>

#include "support/conn_harness.h"
#include "support/ws_frames.h"
#include "websocket/close_status.h"
#include "websocket/error_texts.h"
#include "websocket/frame.h"

namespace vesk::websocket {
namespace {

using testing::ClientClose;
using testing::ClientFrame;
using testing::ErrText;
using testing::kFin;
using testing::ServerClose;

// Takes ints so that values above 127 can be listed in braces, which a char list would reject as
// narrowing. Bytes are appended one at a time, so an embedded zero is kept rather than ending the
// string.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// `joined` is held without the "websocket: " prefix, because it is compared twice: bare as the
// reason in the close frame, and with the prefix as the read's error text.
struct ViolationCase {
  std::string name;
  std::string frames;  // what the client sends
  std::string joined;  // the joined violations
};

class ViolationTest : public ::testing::TestWithParam<ViolationCase> {};

TEST_P(ViolationTest, ClosesWith1002AndTheJoinedText) {
  testing::ConnHarness h;
  Message m = h.Read(GetParam().frames);
  EXPECT_EQ(ErrText(m.err), "websocket: " + GetParam().joined);
  EXPECT_EQ(h.stream.written(), ServerClose(kCloseProtocolError, GetParam().joined));
  // Reading is over: the next call gives the same error without reading anything.
  Message again = h.Read();
  // `written()` was compared before this second read, so this line checks only that the error
  // stays the same, not that no second close frame goes out.
  EXPECT_EQ(ErrText(again.err), "websocket: " + GetParam().joined);
}

// The joined text has a fixed order: RSV bits, then opcode, control length, control FIN or
// fragment order, and bad MASK last. For example 0x40 | 0x10 | 10 sets RSV1 and RSV3 on a pong
// without FIN; with 130 unmasked bytes it breaks five rules in one header and all five are listed.
// The close cases have a correct header and fail on their payload, where the code is judged before
// the reason, so 999 with a bad reason reports only the code. The bytes ed a0 80 would encode a
// surrogate, which UTF-8 forbids.
INSTANTIATE_TEST_SUITE_P(
    Table, ViolationTest,
    ::testing::Values(
        ViolationCase{"Unmasked", ClientFrame(kFin | 1, "hi", false), "bad MASK"},
        ViolationCase{"UnmaskedEmpty", ClientFrame(kFin | 1, "", false), "bad MASK"},
        ViolationCase{"Rsv1", ClientFrame(kFin | 0x40 | 1, "hi"), "RSV1 set"},
        ViolationCase{"Rsv2", ClientFrame(kFin | 0x20 | 1, "hi"), "RSV2 set"},
        ViolationCase{"Rsv3", ClientFrame(kFin | 0x10 | 2, "hi"), "RSV3 set"},
        ViolationCase{"AllRsvUnmasked", ClientFrame(kFin | 0x70 | 1, "hi", false),
                      "RSV1 set, RSV2 set, RSV3 set, bad MASK"},
        ViolationCase{"Opcode3", ClientFrame(kFin | 3, "x"), "bad opcode 3"},
        ViolationCase{"Opcode7", ClientFrame(kFin | 7, "x"), "bad opcode 7"},
        ViolationCase{"Opcode11", ClientFrame(kFin | 11, "x"), "bad opcode 11"},
        ViolationCase{"Opcode15Rsv2Unmasked", ClientFrame(kFin | 0x20 | 15, "x", false),
                      "RSV2 set, bad opcode 15, bad MASK"},
        ViolationCase{"ContinuationFirst", ClientFrame(kFin | 0, "x"), "continuation after FIN"},
        ViolationCase{"DataBeforeFin", ClientFrame(1, "a") + ClientFrame(kFin | 1, "b"), "data before FIN"},
        ViolationCase{"BinaryBeforeFin", ClientFrame(2, "a") + ClientFrame(kFin | 2, "b", false),
                      "data before FIN, bad MASK"},
        ViolationCase{"LongPing", ClientFrame(kFin | 9, std::string(126, 'p')), "len > 125 for control"},
        ViolationCase{"LongCloseIn64Bits", ClientFrame(kFin | 8, std::string(200, 'c'), true, 127),
                      "len > 125 for control"},
        ViolationCase{"PingWithoutFin", ClientFrame(9, "p"), "FIN not set on control"},
        ViolationCase{"EverythingWrongWithAControlFrame", ClientFrame(0x40 | 0x10 | 10, std::string(130, 'x'), false),
                      "RSV1 set, RSV3 set, len > 125 for control, FIN not set on control, bad MASK"},
        ViolationCase{"CloseCarrying1005", ClientClose(1005), "bad close code 1005"},
        ViolationCase{"CloseCarrying1006", ClientClose(1006), "bad close code 1006"},
        ViolationCase{"CloseWithBadUtf8", ClientClose(1000, "bye \xff"), "invalid utf8 payload in close frame"},
        ViolationCase{"CloseWithSurrogate", ClientClose(1001, "\xed\xa0\x80"), "invalid utf8 payload in close frame"},
        ViolationCase{"CloseBadCodeBeforeBadUtf8", ClientClose(999, "\xff"), "bad close code 999"}),
    [](const auto& param_info) { return param_info.param.name; });

// The FIN on the first frame must reset the fragment state. Both frames are fed at once, so the
// first read has to return "a" without judging the second frame, and the next read finds a
// continuation with no message open.
TEST(Read, ContinuationAfterAWholeMessage) {
  testing::ConnHarness h;
  h.stream.Feed(ClientFrame(kFin | 1, "a") + ClientFrame(kFin | 0, "b"));
  EXPECT_EQ(h.Read().data, "a");
  EXPECT_EQ(ErrText(h.Read().err), "websocket: continuation after FIN");
  EXPECT_EQ(h.stream.written(), ServerClose(1002, "continuation after FIN"));
}

// The second frame is a proper final continuation apart from 0x40, so RSV1 is the only violation
// listed. The valid first fragment does not turn the result into a message: the caller gets the
// error.
TEST(Read, ViolationBetweenFragmentsDropsTheMessage) {
  testing::ConnHarness h;
  Message m = h.Read(ClientFrame(1, "part") + ClientFrame(kFin | 0x40 | 0, "rest"));
  EXPECT_EQ(ErrText(m.err), "websocket: RSV1 set");
  EXPECT_EQ(h.stream.written(), ServerClose(1002, "RSV1 set"));
}

struct CloseCodeCase {
  int code;
  bool accepted;
};

class CloseCodeTest : public ::testing::TestWithParam<CloseCodeCase> {};

// An accepted code comes back in a close frame without the client's reason, while the error text
// keeps that reason. A refused code is never echoed; the server answers 1002 and names the code in
// its own reason.
TEST_P(CloseCodeTest, AcceptedCodesAreEchoedOthersAreProtocolErrors) {
  const int code = GetParam().code;
  testing::ConnHarness h;
  Message m = h.Read(ClientClose(code, "why"));
  if (GetParam().accepted) {
    EXPECT_EQ(ErrText(m.err), CloseErrorText(code, "why"));
    EXPECT_EQ(h.stream.written(), ServerClose(code));
  } else {
    const std::string text = "bad close code " + std::to_string(code);
    EXPECT_EQ(ErrText(m.err), "websocket: " + text);
    EXPECT_EQ(h.stream.written(), ServerClose(1002, text));
  }
}

// The pairs 999/1000, 2999/3000 and 4999/5000 pin both sides of each range edge, and 65535 is the
// largest value the two-byte code field can hold. Within the 1000s acceptance is code by code:
// 1013 passes, 1014 and 1015 do not.
INSTANTIATE_TEST_SUITE_P(
    Table, CloseCodeTest,
    ::testing::Values(CloseCodeCase{0, false}, CloseCodeCase{999, false}, CloseCodeCase{1000, true},
                      CloseCodeCase{1001, true}, CloseCodeCase{1002, true}, CloseCodeCase{1003, true},
                      CloseCodeCase{1004, false}, CloseCodeCase{1005, false}, CloseCodeCase{1006, false},
                      CloseCodeCase{1007, true}, CloseCodeCase{1010, true}, CloseCodeCase{1012, true},
                      CloseCodeCase{1013, true}, CloseCodeCase{1014, false}, CloseCodeCase{1015, false},
                      CloseCodeCase{2999, false}, CloseCodeCase{3000, true}, CloseCodeCase{4000, true},
                      CloseCodeCase{4999, true}, CloseCodeCase{5000, false}, CloseCodeCase{65535, false}));

// `text` is the complete error text including its prefix, and `echo` is the complete frame the
// server writes, so both are compared without additions.
struct CloseTextCase {
  std::string frame;
  std::string text;
  std::string echo;
};

class CloseTextTest : public ::testing::TestWithParam<CloseTextCase> {};

TEST_P(CloseTextTest, ReceivedCloseEndsReadingWithItsText) {
  testing::ConnHarness h;
  Message m = h.Read(GetParam().frame);
  EXPECT_EQ(ErrText(m.err), GetParam().text);
  EXPECT_EQ(h.stream.written(), GetParam().echo);
}

// The error text is built from the code, a description in parentheses if the code has one, and the
// reason after a colon if there is one. So 4000 with "app" gives "close 4000: app", and 1012 alone
// gives just the number. The reason with two-, three- and four-byte UTF-8 sequences must pass the
// UTF-8 check and appear unchanged. A one-byte payload is too short for the two-byte code, so it
// counts as having no status.
INSTANTIATE_TEST_SUITE_P(
    Table, CloseTextTest,
    ::testing::Values(
        CloseTextCase{ClientClose(1000, "done"), "websocket: close 1000 (normal): done", ServerClose(1000)},
        CloseTextCase{ClientClose(1000), "websocket: close 1000 (normal)", ServerClose(1000)},
        CloseTextCase{ClientClose(1001), "websocket: close 1001 (going away)", ServerClose(1001)},
        CloseTextCase{ClientClose(1002), "websocket: close 1002 (protocol error)", ServerClose(1002)},
        CloseTextCase{ClientClose(1003), "websocket: close 1003 (unsupported data)", ServerClose(1003)},
        CloseTextCase{ClientClose(1007), "websocket: close 1007 (invalid payload data)", ServerClose(1007)},
        CloseTextCase{ClientClose(1008), "websocket: close 1008 (policy violation)", ServerClose(1008)},
        CloseTextCase{ClientClose(1009), "websocket: close 1009 (message too big)", ServerClose(1009)},
        CloseTextCase{ClientClose(1010), "websocket: close 1010 (mandatory extension missing)", ServerClose(1010)},
        CloseTextCase{ClientClose(1011), "websocket: close 1011 (internal server error)", ServerClose(1011)},
        CloseTextCase{ClientClose(1012), "websocket: close 1012", ServerClose(1012)},
        CloseTextCase{ClientClose(4000, "app"), "websocket: close 4000: app", ServerClose(4000)},
        CloseTextCase{ClientClose(1000, "h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"),
                      "websocket: close 1000 (normal): h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", ServerClose(1000)},
        // No payload, or one byte: no status; the echo is an empty close frame.
        CloseTextCase{ClientClose(std::nullopt), "websocket: close 1005 (no status)", ServerClose(std::nullopt)},
        CloseTextCase{ClientFrame(kFin | 8, "x"), "websocket: close 1005 (no status)", ServerClose(std::nullopt)}));

// Calls the text functions directly, since 1006 and 1015 are refused when they arrive in a close
// frame and so cannot be reached through a received close. A code without a description gives an
// empty string.
TEST(CloseStatus, DescriptionsOfCodes) {
  EXPECT_EQ(CloseErrorText(1006, "unexpected EOF"), "websocket: close 1006 (abnormal closure): unexpected EOF");
  EXPECT_EQ(CloseErrorText(1015, ""), "websocket: close 1015 (TLS handshake error)");
  EXPECT_EQ(CloseErrorText(1005, ""), "websocket: close 1005 (no status)");
  EXPECT_EQ(CloseCodeDescription(1004), "");
}

TEST(Read, AfterACloseEveryWriteFailsWithCloseSent) {
  testing::ConnHarness h;
  ASSERT_TRUE(h.Read(ClientClose(1000)).err);
  // Discards the close echo, so that the last check sees only what the late write would add.
  h.stream.TakeWritten();
  EXPECT_EQ(ErrText(h.Write(PrepareText("late"))), "websocket: close sent");
  EXPECT_EQ(h.stream.written(), "");
}

// Here the close that blocks later writes is the server's own 1002, not an echo of the client's.
TEST(Read, AfterAProtocolErrorEveryWriteFailsWithCloseSent) {
  testing::ConnHarness h;
  ASSERT_TRUE(h.Read(ClientFrame(kFin | 1, "x", false)).err);
  EXPECT_EQ(ErrText(h.Write(PrepareText("late"))), "websocket: close sent");
}

struct MessageCase {
  std::string name;
  std::string frames;
  MessageType type;
  std::string data;
};

class MessageTest : public ::testing::TestWithParam<MessageCase> {};

// Each table row runs with four read chunk sizes and a fresh connection for each. Small chunks
// make headers, masking keys and payloads straddle reads; the largest lets the frames arrive
// together. The result must not depend on it.
TEST_P(MessageTest, GathersOneWholeMessage) {
  for (std::size_t chunk : {std::size_t(1), std::size_t(7), std::size_t(512), SIZE_MAX}) {
    testing::ConnHarness h;
    h.stream.set_read_chunk(chunk);
    Message m = h.Read(GetParam().frames);
    ASSERT_FALSE(m.err) << m.err->text() << " (read chunk " << chunk << ")";
    EXPECT_EQ(m.type, GetParam().type);
    EXPECT_EQ(m.data, GetParam().data) << "read chunk " << chunk;
  }
}

// i * 7 alone repeats every 256 bytes, so a lost or doubled block of that size would go unnoticed.
// The i / 251 term shifts the sequence: byte 0 is 0, while byte 256 is 1792 + 1, which is 1 after
// the cast.
std::string Pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
  return s;
}

// The message type comes from the first fragment, since continuations carry opcode 0. The fourth
// argument of ClientFrame forces a longer length form: three bytes sent in the 16-bit form are
// accepted, and so is an empty ping in the 64-bit form, because the 125 limit applies to the
// length itself and not to how it is encoded. Pattern(70000) is above 65535 and therefore needs
// the 64-bit form.
INSTANTIATE_TEST_SUITE_P(
    Table, MessageTest,
    ::testing::Values(
        MessageCase{"Text", ClientFrame(kFin | 1, "hello"), MessageType::Text, "hello"},
        MessageCase{"EmptyText", ClientFrame(kFin | 1, ""), MessageType::Text, ""},
        MessageCase{"BinaryBytesUnchanged", ClientFrame(kFin | 2, Bytes({0, 0xff, 0xc3, 0x28, 10})),
                    MessageType::Binary, Bytes({0, 0xff, 0xc3, 0x28, 10})},
        MessageCase{"InvalidUtf8TextIsNotChecked", ClientFrame(kFin | 1, "\xff\xfe"), MessageType::Text, "\xff\xfe"},
        MessageCase{"ThreeFragments", ClientFrame(1, "Hel") + ClientFrame(0, "lo, ") + ClientFrame(kFin | 0, "world"),
                    MessageType::Text, "Hello, world"},
        MessageCase{"EmptyFragments", ClientFrame(2, "") + ClientFrame(0, "ab") + ClientFrame(kFin | 0, ""),
                    MessageType::Binary, "ab"},
        MessageCase{"PongsAreIgnored",
                    ClientFrame(kFin | 10, "p1") + ClientFrame(1, "a") + ClientFrame(kFin | 10, "") +
                        ClientFrame(kFin | 0, "b"),
                    MessageType::Text, "ab"},
        MessageCase{"SixteenBitLength", ClientFrame(kFin | 2, Pattern(1000)), MessageType::Binary, Pattern(1000)},
        MessageCase{"SixteenBitFormForAShortPayload", ClientFrame(kFin | 1, "abc", true, 126), MessageType::Text,
                    "abc"},
        MessageCase{"SixtyFourBitLength", ClientFrame(kFin | 2, Pattern(70000)), MessageType::Binary, Pattern(70000)},
        MessageCase{"ShortPingInALongForm", ClientFrame(kFin | 9, "", true, 127) + ClientFrame(kFin | 1, "z"),
                    MessageType::Text, "z"},
        MessageCase{"LargeFragments", ClientFrame(2, Pattern(3000)) + ClientFrame(kFin | 0, Pattern(5000)),
                    MessageType::Binary, Pattern(3000) + Pattern(5000)}),
    [](const auto& param_info) { return param_info.param.name; });

// All three frames are available before the first read, so each call has to stop at its own
// message and leave the remaining bytes for the next.
TEST(Read, MessagesFollowOneAnother) {
  testing::ConnHarness h;
  h.stream.Feed(ClientFrame(kFin | 1, "one") + ClientFrame(kFin | 2, "two") + ClientFrame(kFin | 1, "three"));
  EXPECT_EQ(h.Read().data, "one");
  EXPECT_EQ(h.Read().data, "two");
  EXPECT_EQ(h.Read().data, "three");
}

TEST(Read, PingBetweenFragmentsIsAnsweredAtOnce) {
  testing::ConnHarness h;
  std::optional<Message> out;
  h.StartRead(out);
  h.stream.Feed(ClientFrame(1, "Hel") + ClientFrame(kFin | 9, "are you there"));
  // Runs until idle rather than until a result, because the message is still incomplete and the
  // read must stay pending.
  testing::RunUntilIdle(h.io);
  EXPECT_FALSE(out.has_value());
  // 0x8a is FIN plus opcode 10 (pong) and 0x0d is the length, 13. The literal is split because the
  // "a" of "are" is a hex digit and would otherwise become part of the \x0d escape.
  EXPECT_EQ(h.stream.TakeWritten(),
            "\x8a\x0d"
            "are you there");
  h.stream.Feed(ClientFrame(kFin | 0, "lo"));
  ASSERT_TRUE(testing::RunUntil(h.io, [&] { return out.has_value(); }));
  ASSERT_FALSE(out->err);
  EXPECT_EQ(out->data, "Hello");
  // TakeWritten emptied the record above, so this shows that finishing the message causes no
  // further write.
  EXPECT_EQ(h.stream.written(), "");
}

TEST(Read, EmptyPingGetsAnEmptyPong) {
  testing::ConnHarness h;
  Message m = h.Read(ClientFrame(kFin | 9, "") + ClientFrame(kFin | 1, "x"));
  EXPECT_EQ(m.data, "x");
  // The explicit length 2 is needed: the second byte is zero, and the constructor without a length
  // would stop before it.
  EXPECT_EQ(h.stream.written(), std::string("\x8a\x00", 2));
}

// would_block counts as passing, so only the pong is lost and the message behind the ping is still
// delivered.
TEST(Read, PongThatCannotBeWrittenForAPassingReasonIsDropped) {
  testing::ConnHarness h;
  h.stream.FailWrites(boost::asio::error::would_block);
  Message m = h.Read(ClientFrame(kFin | 9, "p") + ClientFrame(kFin | 1, "still here"));
  ASSERT_FALSE(m.err) << m.err->text();
  EXPECT_EQ(m.data, "still here");
}

// Any reason treated as lasting ends the read before the message behind the ping. The error is the
// plain system text, without the "websocket: " prefix.
TEST(Read, PongThatFailsOtherwiseEndsReading) {
  testing::ConnHarness h;
  h.stream.FailWrites(boost::asio::error::connection_reset);
  Message m = h.Read(ClientFrame(kFin | 9, "p") + ClientFrame(kFin | 1, "never"));
  EXPECT_EQ(ErrText(m.err), boost::system::error_code(boost::asio::error::connection_reset).message());
}

TEST(Read, PongThatRunsOutOfTimeIsDropped) {
  testing::ConnHarness h;
  h.stream.StallWritesAfter(0);
  Message m = h.Read(ClientFrame(kFin | 9, "p") + ClientFrame(kFin | 1, "after"));
  ASSERT_FALSE(m.err) << m.err->text();
  EXPECT_EQ(m.data, "after");
  h.stream.ResumeWrites();
  EXPECT_FALSE(h.Write(PrepareText("ok")));
  // 0x81 is FIN plus text and 2 is the length. Nothing of the dropped pong precedes it, so the
  // stream was still at a frame boundary and the connection stayed usable for writing.
  EXPECT_EQ(h.stream.written(), "\x81\x02ok");
}

TEST(Read, PongWaitsForTheWriteLockAtMostOneSecond) {
  testing::ConnHarness h;
  h.stream.StallWritesAfter(0);
  // A chat message write holds the write lock while the stream does not move.
  errors::ErrorPtr write_err;
  bool write_done = false;
  PreparedFrame f = PrepareText("chat");
  // Started before the read, so that this write already has the lock when the pong wants it. Its
  // 2500 ms limit is longer than the pong's wait, which lets the pong give up first.
  testing::Start(
      h.io.get_executor(),
      [&]() -> boost::asio::awaitable<void> {
        write_err = co_await h.conn.WriteFrame(f, std::chrono::milliseconds(2500));
      },
      &write_done);
  Message m = h.Read(ClientFrame(kFin | 9, "p") + ClientFrame(kFin | 1, "read on"));
  ASSERT_FALSE(m.err) << m.err->text();
  EXPECT_EQ(m.data, "read on");
  // The write is still stuck when the message is delivered, so the read did not wait for the lock
  // to be released.
  EXPECT_FALSE(write_done);
  // Also needed for lifetime: the coroutine refers to `f`, `write_err` and `h`, so it must finish
  // before they go out of scope.
  ASSERT_TRUE(testing::RunUntil(h.io, [&] { return write_done; }));
  EXPECT_EQ(ErrText(write_err), "websocket: write timeout");
  EXPECT_EQ(h.stream.written(), "");
}

TEST(Read, MostSignificantLengthBitEndsReadingWithoutClose) {
  testing::ConnHarness h;
  // 0x82 is a final binary frame, and 0xff is the mask bit plus 127, announcing a 64-bit length.
  // That length starts with 0x80, so its top bit is set, which the protocol forbids. The last four
  // bytes are the masking key.
  std::string frame = Bytes({0x82, 0xff, 0x80, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3, 4});
  Message m = h.Read(frame);
  EXPECT_EQ(ErrText(m.err), "websocket: read limit exceeded");
  EXPECT_EQ(h.stream.written(), "");
}

// 0x73 sets all three RSV bits and opcode 3, and 0x7f leaves the mask bit clear, so a smaller
// length would have given a 1002 close listing those violations. The length is all ones, and that
// result takes precedence, with no close frame.
TEST(Read, MostSignificantLengthBitWinsOverOtherViolations) {
  testing::ConnHarness h;
  Message m = h.Read(Bytes({0x73, 0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}));
  EXPECT_EQ(ErrText(m.err), "websocket: read limit exceeded");
  EXPECT_EQ(h.stream.written(), "");
}

// Builds a header alone, with no payload after it. 0xff is the mask bit plus the 64-bit length
// form, and the loop writes the length most significant byte first: 0x0102 becomes six zero bytes,
// then 1 and 2. The masking key follows.
std::string MaskedHeader(std::uint8_t b0, std::uint64_t length) {
  std::string f = Bytes({b0, 0xff});
  for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>(length >> (8 * i)));
  return f + Bytes({1, 2, 3, 4});
}

TEST(Read, AFrameOverTheBoundIsRefusedWith1009BeforeItsPayload) {
  testing::ConnHarness h;
  // No payload byte is fed and the input is not finished, so the read can end only if the length
  // in the header is enough to refuse the frame.
  Message m = h.Read(MaskedHeader(0x82, kReadLimit + 1));
  EXPECT_EQ(ErrText(m.err), "websocket: read limit exceeded");
  EXPECT_EQ(h.stream.written(), ServerClose(1009));
}

// Each frame alone is within the bound, but kReadLimit - 10 plus 11 is one byte over. The check
// must therefore count what earlier fragments have already gathered.
TEST(Read, FragmentsOverTheBoundTogetherAreRefused) {
  testing::ConnHarness h;
  const std::size_t first = kReadLimit - 10;
  Message m = h.Read(ClientFrame(2, std::string(first, 'a')) + ClientFrame(kFin | 0, std::string(11, 'b')));
  EXPECT_EQ(ErrText(m.err), "websocket: read limit exceeded");
  EXPECT_EQ(h.stream.written(), ServerClose(1009));
}

// One byte less than the refused case above: kReadLimit - 10 plus 10. The bound itself is allowed.
TEST(Read, AMessageOfExactlyTheBoundIsAccepted) {
  testing::ConnHarness h;
  const std::size_t first = kReadLimit - 10;
  Message m = h.Read(ClientFrame(2, std::string(first, 'a')) + ClientFrame(kFin | 0, std::string(10, 'b')));
  ASSERT_FALSE(m.err) << m.err->text();
  EXPECT_EQ(m.data.size(), kReadLimit);
  EXPECT_EQ(h.stream.written(), "");
}

class EofTest : public ::testing::TestWithParam<std::string> {};

// `finish` ends the input after the given bytes. The server reports 1006 to its caller but writes
// nothing, as that code must not be sent in a close frame.
TEST_P(EofTest, EndOfStreamAnywhereIsAnAbnormalClosure) {
  testing::ConnHarness h;
  Message m = h.Read(GetParam(), /*finish=*/true);
  EXPECT_EQ(ErrText(m.err), "websocket: close 1006 (abnormal closure): unexpected EOF");
  EXPECT_EQ(h.stream.written(), "");
}

// The cuts fall inside the header, the extended length, the masking key and the payload, and after
// a whole fragment without FIN. For example the masked "hello" frame is 2 + 4 + 5 bytes, so the
// first 8 hold the header, the key and two payload bytes.
INSTANTIATE_TEST_SUITE_P(Table, EofTest,
                         ::testing::Values(std::string(), Bytes({0x81}), Bytes({0x81, 0xfe, 0x01}),
                                           Bytes({0x81, 0x85, 1, 2}), ClientFrame(kFin | 1, "hello").substr(0, 8),
                                           ClientFrame(1, "first part"), ClientFrame(kFin | 9, "ping").substr(0, 7),
                                           ClientFrame(kFin | 2, std::string(2000, 'x')).substr(0, 1500)));

TEST(Read, OtherNetworkFailuresGiveTheirOwnText) {
  testing::ConnHarness h;
  std::optional<Message> out;
  h.StartRead(out);
  // Lets the read reach its wait first, so that the cancel below has a pending operation to abort.
  testing::RunUntilIdle(h.io);
  h.stream.cancel();
  ASSERT_TRUE(testing::RunUntil(h.io, [&] { return out.has_value(); }));
  EXPECT_EQ(ErrText(out->err), boost::system::error_code(boost::asio::error::operation_aborted).message());
}

TEST(Read, ClosedStreamGivesTheNetworkErrorText) {
  testing::ConnHarness h;
  std::optional<Message> out;
  h.StartRead(out);
  testing::RunUntilIdle(h.io);
  h.conn.Close();
  ASSERT_TRUE(testing::RunUntil(h.io, [&] { return out.has_value(); }));
  ASSERT_TRUE(out->err);
  // Requires only some non-blank text, not a particular message. The assertion above it guards the
  // dereference of `err`.
  EXPECT_NE(out->err->text().find_first_not_of(' '), std::string::npos);
  EXPECT_TRUE(h.stream.closed());
}

}  // namespace
}  // namespace vesk::websocket
