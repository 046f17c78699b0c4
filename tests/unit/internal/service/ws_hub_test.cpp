// The chat hub with real connections over fake streams: broadcast to all (the sender included), order,
// failed writes, registration between fan-outs, and the hand-off that waits for the broadcaster.
#include <gtest/gtest.h>

#include "support/chat_harness.h"
#include "support/io_run.h"
#include "support/stderr_capture.h"
#include "websocket/error_texts.h"

namespace vesk::testing {
namespace {

using Texts = std::vector<std::string>;

using HubTest = testing::StderrCaptureTest;

// Runs the chat hub and its connections over fake streams and checks what clients receive, what is
// logged and who stays registered. Tests that need a fixed order of events take the hub's lock
// themselves, wait until the broadcaster or a connection queues behind it, then release it. With
// the harness, a client's stream is reached through its strand, and concurrent results are awaited
// with WaitFor. Harness and hub live in an inner block, so they are gone before Stderr() reads the
// log, which HasLine searches for a stamped line with exactly the given text.
bool HasLine(const std::string& log, const std::string& rest) {
  // Each line is "YYYY/MM/DD HH:MM:SS " and the rest.
  std::size_t pos = 0;
  while (pos < log.size()) {
    std::size_t end = log.find('\n', pos);
    // A last line without a newline runs to the end of the log; pos then becomes size() + 1, which
    // ends the loop.
    if (end == std::string::npos) end = log.size();
    std::string_view line(log.data() + pos, end - pos);
    // The stamp takes 20 characters, so the text starts at index 20. Only the separators are
    // checked, not the digits, and the remainder must be equal as a whole, so a longer message
    // with the same beginning does not count.
    if (line.size() > 20 && line[4] == '/' && line[7] == '/' && line[10] == ' ' && line[13] == ':' && line[16] == ':' &&
        line[19] == ' ' && line.substr(20) == rest) {
      return true;
    }
    pos = end + 1;
  }
  return false;
}

TEST_F(HubTest, AMessageReachesEveryClientTheSenderIncluded) {
  {
    ChatHarness chat;
    ChatClient& a = chat.ConnectAndRegister(1);
    ChatClient& b = chat.ConnectAndRegister(2);
    a.Send(ClientFrame(kFin | 1, "hello"));
    ASSERT_TRUE(WaitFor([&] { return a.Texts().size() == 1 && b.Texts().size() == 1; }));
    EXPECT_EQ(a.Texts(), Texts{"hello"});
    EXPECT_EQ(b.Texts(), Texts{"hello"});
  }
  Stderr();
}

TEST_F(HubTest, MessagesKeepTheirOrderAtEveryClient) {
  {
    ChatHarness chat;
    ChatClient& a = chat.ConnectAndRegister(1);
    ChatClient& b = chat.ConnectAndRegister(2);
    ChatClient& c = chat.ConnectAndRegister(3);
    // The three frames arrive in one piece, so the order rests on the read loop and the
    // broadcaster, not on pauses between sends.
    b.Send(ClientFrame(kFin | 1, "one") + ClientFrame(kFin | 1, "two") + ClientFrame(kFin | 1, "three"));
    for (ChatClient* x : {&a, &b, &c}) {
      ASSERT_TRUE(WaitFor([&] { return x->Texts().size() == 3; }));
      EXPECT_EQ(x->Texts(), (Texts{"one", "two", "three"}));
    }
  }
  Stderr();
}

TEST_F(HubTest, BinaryFragmentedAndEmptyMessagesGoOutAsOneTextFrameEach) {
  {
    ChatHarness chat;
    ChatClient& a = chat.ConnectAndRegister(1);
    // The explicit length of 10 is needed because the first byte is NUL, which would otherwise end
    // the literal at once.
    std::string bytes("\x00\xff\x80 binary", 10);
    // Six frames make four parts: one binary message, a text in the pieces "fr", "ag" and "ments"
    // of which only the last carries the final bit, and an empty text. That gives three messages,
    // hence the three texts awaited.
    a.Send(ClientFrame(kFin | 2, bytes) + ClientFrame(1, "fr") + ClientFrame(0, "ag") + ClientFrame(kFin | 0, "ments") +
           ClientFrame(kFin | 1, ""));
    ASSERT_TRUE(WaitFor([&] { return a.Texts().size() == 3; }));
    auto frames = a.Frames();
    ASSERT_TRUE(frames);
    // 0x81 is the final bit plus the text opcode, so even the binary message leaves as a text
    // frame, with its bytes unchanged.
    for (const auto& f : *frames) EXPECT_EQ(f.b0, 0x81);
    EXPECT_EQ((*frames)[0].payload, bytes);
    EXPECT_EQ((*frames)[1].payload, "fragments");
    EXPECT_EQ((*frames)[2].payload, "");
  }
  Stderr();
}

TEST_F(HubTest, AFailedWriteIsLoggedClosedAndRemovedAndTheOthersStillReceive) {
  // The expected wording is taken from the error code itself because system messages differ
  // between platforms.
  const std::string reset = boost::system::error_code(boost::asio::error::connection_reset).message();
  {
    ChatHarness chat;
    ChatClient& a = chat.ConnectAndRegister(1);
    ChatClient& broken = chat.ConnectAndRegister(2);
    ChatClient& c = chat.ConnectAndRegister(3);
    // Set only after registration, so that the 101 answer still went out and the first write to
    // fail is the broadcast.
    OnStrand(broken.strand, [&] { broken.stream.FailWrites(boost::asio::error::connection_reset); });
    a.Send(ClientFrame(kFin | 1, "first"));
    ASSERT_TRUE(WaitFor([&] { return a.Texts().size() == 1 && c.Texts().size() == 1; }));
    // The other clients may have the text before the broken connection has wound up, so its end is
    // awaited separately before its stream and the client count are checked.
    ASSERT_TRUE(WaitFor([&] { return broken.finished.load(); }));
    EXPECT_TRUE(OnStrand(broken.strand, [&] { return broken.stream.closed(); }));
    EXPECT_EQ(chat.Clients(), 2u);
    // A second message shows that the broadcaster outlives a failed write and goes on serving the
    // remaining two.
    a.Send(ClientFrame(kFin | 1, "second"));
    ASSERT_TRUE(WaitFor([&] { return c.Texts().size() == 2 && a.Texts().size() == 2; }));
    EXPECT_EQ(c.Texts(), (Texts{"first", "second"}));
    EXPECT_EQ(a.Texts(), (Texts{"first", "second"}));
  }
  std::string log = Stderr();
  EXPECT_TRUE(HasLine(log, "Error writing message: " + reset)) << log;
  // The closed connection's own read loop ends with a line of its own.
  EXPECT_NE(log.find("Error reading message: "), std::string::npos) << log;
}

TEST_F(HubTest, AFanOutStartsEveryWriteAtOnceAndEndsWhenAllHaveEnded) {
  {
    ChatHarness chat;
    ChatClient& a = chat.ConnectAndRegister(1);
    ChatClient& slow1 = chat.ConnectAndRegister(2);
    ChatClient& slow2 = chat.ConnectAndRegister(3);
    for (ChatClient* s : {&slow1, &slow2}) {
      // The 101 answer has already used up this allowance, so the next write, the first broadcast
      // frame, stalls.
      OnStrand(s->strand, [&] { s->stream.StallWritesAfter(k101.size()); });
    }
    a.Send(ClientFrame(kFin | 1, "one") + ClientFrame(kFin | 1, "two"));
    // Both stalled writes are under way together, and the quick connection has the message meanwhile.
    auto stalled = [&](ChatClient& s) { return OnStrand(s.strand, [&] { return s.stream.write_pending(); }); };
    // If the writes ran one after the other, the second would not start until the first had ended,
    // and this wait would fail.
    ASSERT_TRUE(WaitFor([&] { return stalled(slow1) && stalled(slow2); }));
    ASSERT_TRUE(WaitFor([&] { return a.Texts().size() == 1; }));
    // The next message waits for the whole fan-out.
    const bool free = chat.mu().try_lock();
    // A successful try_lock would leave the test holding the hub's lock, so it is given back
    // before the failure is reported.
    if (free) chat.mu().unlock();
    EXPECT_FALSE(free);
    EXPECT_EQ(a.Texts(), Texts{"one"});
    for (ChatClient* s : {&slow1, &slow2}) {
      OnStrand(s->strand, [&] { s->stream.ResumeWrites(); });
    }
    for (ChatClient* x : {&a, &slow1, &slow2}) {
      ASSERT_TRUE(WaitFor([&] { return x->Texts().size() == 2; }));
      EXPECT_EQ(x->Texts(), (Texts{"one", "two"}));
    }
    // Being slow is no reason for removal: both stalled clients are still registered.
    EXPECT_EQ(chat.Clients(), 3u);
  }
  Stderr();
}

TEST_F(HubTest, AClientThatClosedDuringAFanOutDrawsCloseSent) {
  {
    ChatHarness chat;
    ChatClient& a = chat.ConnectAndRegister(1);
    ChatClient& leaving = chat.ConnectAndRegister(2);
    // With the lock held, the order is fixed: the broadcaster queues first, the leaving client's
    // removal second. On release the fan-out therefore still finds the client in the hub, although
    // its close has already been answered.
    ASSERT_TRUE(chat.mu().try_lock());  // hold the fan-out back
    a.Send(ClientFrame(kFin | 1, "msg"));
    ASSERT_TRUE(WaitFor([&] { return chat.mu().waiting() == 1; }));  // the broadcaster has taken it
    leaving.Send(ClientClose(1000, "bye"));
    // The echo is 4 bytes long: a 2-byte frame header and the 2-byte status code. The reason "bye"
    // is not sent back.
    ASSERT_TRUE(WaitFor([&] { return leaving.Written().size() == k101.size() + 4; }));  // the close echo
    ASSERT_TRUE(WaitFor([&] { return chat.mu().waiting() == 2; }));                     // its clean-up waits
    chat.mu().unlock();
    ASSERT_TRUE(WaitFor([&] { return a.Texts().size() == 1 && leaving.finished.load(); }));
    EXPECT_EQ(a.Texts(), Texts{"msg"});
    // The refused text left no bytes after the close frame.
    EXPECT_EQ(leaving.Written(), k101 + ServerClose(1000));
    EXPECT_EQ(chat.Clients(), 1u);
  }
  std::string log = Stderr();
  EXPECT_TRUE(HasLine(log, "Error reading message: websocket: close 1000 (normal): bye")) << log;
  EXPECT_TRUE(HasLine(log, "Error writing message: websocket: close sent")) << log;
}

TEST_F(HubTest, AClientRegisteringDuringAFanOutGetsOnlyLaterMessages) {
  {
    ChatHarness chat;
    ChatClient& a = chat.ConnectAndRegister(1);
    ASSERT_TRUE(chat.mu().try_lock());
    a.Send(ClientFrame(kFin | 1, "before"));
    ASSERT_TRUE(WaitFor([&] { return chat.mu().waiting() == 1; }));
    // Connect() returns although the registration cannot finish while the test holds the lock; the
    // new client is queued behind the broadcaster, which already has "before".
    ChatClient& late = chat.Connect();
    ASSERT_TRUE(WaitFor([&] { return chat.mu().waiting() == 2; }));  // its registration waits
    chat.mu().unlock();
    // Without this wait "after" could be broadcast before the late client is in the hub, and it
    // would then get nothing.
    ASSERT_TRUE(WaitFor([&] { return chat.Clients() == 2; }));
    a.Send(ClientFrame(kFin | 1, "after"));
    ASSERT_TRUE(WaitFor([&] { return late.Texts().size() == 1 && a.Texts().size() == 2; }));
    EXPECT_EQ(late.Texts(), Texts{"after"});
    EXPECT_EQ(a.Texts(), (Texts{"before", "after"}));
  }
  Stderr();
}

TEST_F(HubTest, TheHandOffWaitsForTheBroadcasterAndNothingIsReadMeanwhile) {
  {
    ChatHarness chat;
    ChatClient& a = chat.ConnectAndRegister(1);
    ASSERT_TRUE(chat.mu().try_lock());
    a.Send(ClientFrame(kFin | 1, "m1") + ClientFrame(kFin | 1, "m2") + ClientFrame(kFin | 9, "ping"));
    ASSERT_TRUE(WaitFor([&] { return chat.mu().waiting() == 1; }));
    // m2 is read but cannot be handed over, so the ping stays unanswered.
    ASSERT_TRUE(WaitFor([&] { return OnStrand(a.strand, [&] { return a.stream.read_calls(); }) >= 1; }));
    // That nothing happens cannot be awaited as a condition, so the test leaves some time in which
    // a pong could wrongly appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(a.Written(), k101);
    chat.mu().unlock();
    ASSERT_TRUE(WaitFor([&] { return a.Frames() && a.Frames()->size() == 3; }));
    auto frames = *a.Frames();
    Texts texts;
    int pongs = 0;
    // Texts and pong are sorted apart because their relative order is open: once m2 is handed
    // over, the read loop can answer the ping while the broadcaster is still sending m2.
    for (const auto& f : frames) {
      if (f.opcode == 1) texts.push_back(f.payload);
      if (f.opcode == 10 && f.payload == "ping") ++pongs;
    }
    EXPECT_EQ(texts, (Texts{"m1", "m2"}));
    EXPECT_EQ(pongs, 1);
  }
  Stderr();
}

TEST_F(HubTest, ATextTakenWhileNobodyIsConnectedIsDropped) {
  {
    ChatHarness chat;
    // Hold the lock so that the broadcaster, once it has taken the text, waits for it.
    ASSERT_TRUE(chat.mu().try_lock());
    std::promise<void> taken;
    asio::co_spawn(
        chat.io(),
        [&]() -> asio::awaitable<void> {
          // Post completes when the broadcaster has taken the text, not when it has been sent, so
          // it can finish while the lock is held.
          co_await chat.hub().Post("into the void");
          taken.set_value();
        },
        asio::detached);
    ASSERT_EQ(taken.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    ASSERT_TRUE(WaitFor([&] { return chat.mu().waiting() == 1; }));
    chat.mu().unlock();             // the lock passes to the broadcaster, which finds nobody
    EXPECT_EQ(chat.Clients(), 0u);  // queued behind that fan-out
    // The new client must see just "hi": the earlier text was not kept for those who come later.
    ChatClient& a = chat.ConnectAndRegister(1);
    a.Send(ClientFrame(kFin | 1, "hi"));
    ASSERT_TRUE(WaitFor([&] { return a.Texts().size() == 1; }));
    EXPECT_EQ(a.Texts(), Texts{"hi"});
  }
  Stderr();
}

TEST_F(HubTest, ReadEndsAreLoggedAndTheConnectionLeavesAndIsClosed) {
  {
    ChatHarness chat;
    ChatClient& a = chat.ConnectAndRegister(1);
    ChatClient& b = chat.ConnectAndRegister(2);
    b.Hangup();
    ASSERT_TRUE(WaitFor([&] { return b.finished.load(); }));
    EXPECT_TRUE(OnStrand(b.strand, [&] { return b.stream.closed(); }));
    EXPECT_EQ(chat.Clients(), 1u);
    EXPECT_EQ(b.Written(), k101);  // no close frame for a dropped connection
    // The last argument leaves the frame unmasked. The protocol demands masked frames from
    // clients, so this one is answered with close code 1002, unlike the hang-up of b, which gets
    // no close frame.
    a.Send(ClientFrame(kFin | 1, "x", false));
    ASSERT_TRUE(WaitFor([&] { return a.finished.load(); }));
    EXPECT_EQ(a.Written(), k101 + ServerClose(1002, "bad MASK"));
    EXPECT_EQ(chat.Clients(), 0u);
  }
  std::string log = Stderr();
  EXPECT_TRUE(HasLine(log, "Error reading message: websocket: close 1006 (abnormal closure): unexpected EOF")) << log;
  EXPECT_TRUE(HasLine(log, "Error reading message: websocket: bad MASK")) << log;
}

TEST_F(HubTest, RefusedUpgradeIsLoggedAndNeverRegistered) {
  {
    asio::io_context io;
    FakeStream stream(io.get_executor());
    Header h = UpgradeHeader();
    // Without the Connection header the request is no valid upgrade, so it is refused with a plain
    // HTTP answer before the hub hears of it.
    h.erase("Connection");
    FakeUpgradeRequest req(h, &stream);
    service::ChatHub hub;
    bool done = false;
    Start(
        io.get_executor(), [&]() -> asio::awaitable<void> { co_await service::WebsocketService::Serve(req, hub); },
        &done);
    ASSERT_TRUE(RunUntil(io, [&] { return done; }));
    EXPECT_TRUE(req.direct.starts_with("HTTP/1.1 400 Bad Request\r\n"));
    EXPECT_EQ(hub.ClientCount(), 0u);
  }
  std::string log = Stderr();
  EXPECT_TRUE(HasLine(log, "WebSocket upgrade failed: " + std::string(websocket::texts::kNotUpgradeToken))) << log;
}

// The request's task runs on another executor than the connection's stream: the part after the
// upgrade moves to the stream's executor, and the request's task ends only when that part has.
TEST_F(HubTest, AConnectionOnAnotherExecutorIsServedThereUntilItEnds) {
  {
    asio::io_context io;
    // The strand runs on the same io_context, so one RunUntil drives both executors, yet it is a
    // different executor from the one the request's task starts on.
    Strand strand = asio::make_strand(io);
    FakeStream stream(strand);
    FakeUpgradeRequest req(UpgradeHeader(), &stream);
    service::ChatHub hub;
    bool done = false;
    bool ran_on_strand = false;
    Start(
        io.get_executor(), [&]() -> asio::awaitable<void> { co_await service::WebsocketService::Serve(req, hub); },
        &done);
    // A pending read means that the upgrade and the registration are over, so the client count can
    // be checked next.
    ASSERT_TRUE(RunUntil(io, [&] { return stream.read_pending(); }));
    asio::post(strand, [&] { ran_on_strand = strand.running_in_this_thread() && HubAccess::clients(hub) == 1; });
    ASSERT_TRUE(RunUntil(io, [&] { return ran_on_strand; }));
    EXPECT_FALSE(done);
    stream.Feed(ClientFrame(kFin | 1, "over there"));
    // Until the whole 101 answer and one complete frame are written, the predicate yields false
    // rather than parsing a partial answer.
    ASSERT_TRUE(RunUntil(io, [&] {
      std::string w = stream.written();
      auto frames = w.starts_with(k101) ? ParseServerFrames(std::string_view(w).substr(k101.size()))
                                        : std::optional<std::vector<ServerFrame>>();
      return frames && frames->size() == 1 && (*frames)[0].payload == "over there";
    }));
    EXPECT_FALSE(done);
    // The end of input ends the read loop, and only then may the request's task finish.
    stream.FinishInput();
    ASSERT_TRUE(RunUntil(io, [&] { return done; }));
    EXPECT_TRUE(stream.closed());
    EXPECT_EQ(hub.ClientCount(), 0u);
  }
  std::string log = Stderr();
  EXPECT_TRUE(HasLine(log, "Error reading message: websocket: close 1006 (abnormal closure): unexpected EOF")) << log;
}

}  // namespace
}  // namespace vesk::testing
