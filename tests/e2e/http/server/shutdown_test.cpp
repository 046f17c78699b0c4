// Shutdown signals and the graceful shutdown of the real binary.
#include <signal.h>

#include <regex>
#include <thread>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include "support/configured_server.h"
#include "support/ports.h"
#include "support/server_process.h"
#include "support/wait.h"

namespace vesk::testing {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Starts the server as a separate process, signals it and checks its exit status and the order and
// wording of its last lines. SlowRequest keeps a request in progress by holding back the end of
// its body until Finish is called. Tests first set up such requests, then wait until the process
// handles the signal, and only then send it, since an unhandled signal would kill the process
// outright. The outcomes covered are an idle server, a request finished in time, and requests that
// outlast the limit; the exit status is 0 in each.
struct SignalCase {
  int sig;
  // The word the server prints for the signal, not its constant: SIGTERM appears as "terminated".
  std::string name;
};

class SignalTest : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalTest, IdleServerShutsDownWithBothLinesAndExitsZero) {
  ServerProcess p;
  ASSERT_GT(p.WaitForPort(), 0);
  // The websocket route is in the table's last row, so the start-up output is nearly all out
  // before the signal is sent.
  ASSERT_TRUE(p.WaitForOutput("/websocket/Websocket"));
  ASSERT_TRUE(p.WaitUntilHandling(GetParam().sig));
  p.Signal(GetParam().sig);
  auto status = p.Wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  std::string out = p.Stdout();
  std::string pid = std::to_string(p.pid());
  // This line has the bare pid after the time, while the last one has a level and pid[...]; the
  // two formats are not interchangeable.
  std::regex first("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} " + pid +
                   ": server gracefully shutting down by signal: " + GetParam().name + "\n");
  // The $ requires this line to end the output, with nothing printed after it.
  std::regex last("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3} \\[INFO\\] pid\\[" + pid +
                  "\\]: all servers shutdown\n$");
  EXPECT_TRUE(std::regex_search(out, first)) << out;
  EXPECT_TRUE(std::regex_search(out, last)) << out;
}

// Quit is a POSIX signal only.
const SignalCase kSignalCases[] = {{SIGINT, "interrupt"},
                                   {SIGTERM, "terminated"},
#ifdef SIGQUIT
                                   {SIGQUIT, "quit"},
#endif
                                   {SIGABRT, "aborted"}};
INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::ValuesIn(kSignalCases));

// A request whose body is still on its way when the signal arrives.
struct SlowRequest {
  // Must stay declared before sock, which is built on it and has to be destroyed first.
  asio::io_context io;
  asio::ip::tcp::socket sock{io};

  explicit SlowRequest(int port) {
    sock.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    // Announces 3 body bytes but sends one, so the server is left waiting for two more.
    std::string head = "GET /test/login HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nx";
    asio::write(sock, asio::buffer(head));
    // The request counts as in progress once the server has read its head, not when it was sent.
    int client_port = sock.local_endpoint().port();
    // An ASSERT cannot be used in a constructor, so a timeout here marks the test as failed but
    // lets it run on.
    EXPECT_TRUE(WaitFor([&] { return ServerHasReadAll(port, client_port); }, std::chrono::seconds(10)));
  }
  // Sends the two missing bytes, making the body "x=1", and reads until the server closes the
  // connection. It would block on a connection that is kept alive.
  std::string Finish() {
    asio::write(sock, asio::buffer(std::string("=1")));
    std::string out;
    std::array<char, 4096> buf;
    boost::system::error_code ec;
    while (!ec) {
      std::size_t n = sock.read_some(asio::buffer(buf), ec);
      // The final read reports the end of the stream with n at 0, so appending before the error is
      // tested adds nothing.
      out.append(buf.data(), n);
    }
    return out;
  }
};

TEST(GracefulShutdown, RequestInProgressIsAnsweredAndNewConnectionsRefused) {
  ServerProcess p;
  int port = p.WaitForPort();
  ASSERT_GT(port, 0);
  SlowRequest slow(port);
  ASSERT_TRUE(p.WaitUntilHandling(SIGINT));
  p.Signal(SIGINT);
  ASSERT_TRUE(p.WaitForOutput("gracefully shutting down"));
  // The signal line may be printed slightly before the port is closed, so the listener gets a
  // moment.
  std::this_thread::sleep_for(200ms);
  // The connection itself must fail while the older request is still open.
  EXPECT_ANY_THROW(RawExchange(port, "GET / HTTP/1.1\r\nHost: x\r\n\r\n", 1s));
  std::string answer = slow.Finish();
  EXPECT_NE(answer.find("HTTP/1.1 200 OK"), std::string::npos) << answer;
  // The client did not ask for this; the server announces that it will not keep the connection.
  EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
  auto status = p.Wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(p.Stdout().find("shutdown error"), std::string::npos);
}

TEST(GracefulShutdown, ZeroLimitReportsDeadlineAndCutsTheRequestOff) {
  TempDir dir;
  // Zero means no waiting at all, not waiting without limit.
  dir.Write("config.yaml", "server:\n  address: \"127.0.0.1:0\"\n  gracefulShutdownTimeout: 0\n");
  ServerProcess p({.cwd = dir.path()});
  int port = p.WaitForPort();
  ASSERT_GT(port, 0);
  SlowRequest slow(port);
  ASSERT_TRUE(p.WaitUntilHandling(SIGINT));
  p.Signal(SIGINT);
  auto status = p.Wait();
  ASSERT_TRUE(status.has_value());
  // A request that was cut off is reported in the log but does not change the exit status.
  EXPECT_EQ(*status, 0);
  // The listener is named by its configured address, so port 0 appears here and not the port in
  // use.
  std::regex error("\\[ERRO\\] " + std::to_string(p.pid()) +
                   ": http server \\[127.0.0.1:0\\] shutdown error: context deadline exceeded");
  EXPECT_TRUE(std::regex_search(p.Stdout(), error)) << p.Stdout();
}

// Two listeners on 127.0.0.1 with a one-second limit; requests are held in progress on some of them.
struct BusyListenersCase {
  std::string label;
  std::vector<bool> busy;  // per listener, in configured order
};

// gtest calls this to print the parameter in its messages, which then show the label instead of
// raw bytes.
void PrintTo(const BusyListenersCase& c, std::ostream* os) { *os << c.label; }

class PerListenerShutdownTest : public ::testing::TestWithParam<BusyListenersCase> {};

// Each listener waits for its own requests: only one whose own request outlives the limit reports the
// deadline, and an idle one reports nothing. The lines keep their order: signal line, errors, last line.
TEST_P(PerListenerShutdownTest, OnlyListenersWithRequestsLeftReportTheDeadline) {
  const BusyListenersCase& c = GetParam();
  // Two calls may return the same port, so the second is drawn again until they differ.
  std::vector<int> ports = {FreePort(), FreePort()};
  while (ports[1] == ports[0]) ports[1] = FreePort();
  std::vector<std::string> addresses;
  for (int port : ports) addresses.push_back("127.0.0.1:" + std::to_string(port));
  TempDir dir;
  dir.Write("config.yaml",
            "server:\n  address: \"" + addresses[0] + "," + addresses[1] + "\"\n  gracefulShutdownTimeout: 1\n");
  ServerProcess p(Hermetic(dir.path()));
  // Both listeners have to be up before a request is opened on either.
  for (const std::string& a : addresses) ASSERT_TRUE(p.WaitForOutput("listening on [" + a + "]")) << p.Stdout();
  // Held through pointers because an io_context can be neither copied nor moved. Finish is not
  // called, so these requests stay open past the one-second limit.
  std::vector<std::unique_ptr<SlowRequest>> held;
  for (std::size_t i = 0; i < ports.size(); ++i) {
    if (c.busy[i]) held.push_back(std::make_unique<SlowRequest>(ports[i]));
  }
  ASSERT_TRUE(p.WaitUntilHandling(SIGINT));
  p.Signal(SIGINT);
  auto status = p.Wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);

  std::string out = p.Stdout();
  std::string pid = std::to_string(p.pid());
  std::size_t signal_line = out.find(pid + ": server gracefully shutting down by signal: interrupt\n");
  std::size_t last_line = out.find("[INFO] pid[" + pid + "]: all servers shutdown\n");
  ASSERT_NE(signal_line, std::string::npos) << out;
  ASSERT_NE(last_line, std::string::npos) << out;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    std::string error =
        "[ERRO] " + pid + ": http server [" + addresses[i] + "] shutdown error: context deadline exceeded\n";
    std::size_t at = out.find(error);
    // With {false, true} the first address must not occur in any error line, while the second goes
    // on to the checks below.
    if (!c.busy[i]) {
      EXPECT_EQ(at, std::string::npos) << "idle listener " << addresses[i] << " reported\n" << out;
      continue;
    }
    ASSERT_NE(at, std::string::npos) << "busy listener " << addresses[i] << " silent\n" << out;
    // Searching on from just after the first hit shows that the deadline is reported once per
    // listener.
    EXPECT_EQ(out.find(error, at + 1), std::string::npos) << out;
    EXPECT_GT(at, signal_line) << out;
    EXPECT_LT(at, last_line) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Listeners, PerListenerShutdownTest,
                         ::testing::Values(BusyListenersCase{"SecondBusy", {false, true}},
                                           BusyListenersCase{"FirstBusy", {true, false}},
                                           BusyListenersCase{"BothBusy", {true, true}}),
                         [](const ::testing::TestParamInfo<BusyListenersCase>& param_info) {
                           return param_info.param.label;
                         });

TEST(GracefulShutdown, SecondSignalChangesNothing) {
  ServerProcess p;
  int port = p.WaitForPort();
  ASSERT_GT(port, 0);
  SlowRequest slow(port);
  ASSERT_TRUE(p.WaitUntilHandling(SIGINT));
  p.Signal(SIGINT);
  ASSERT_TRUE(p.WaitForOutput("gracefully shutting down"));
  // Sent once the shutdown has begun: a repeat of the same signal and then a different one,
  // neither of which may cut it short.
  p.Signal(SIGINT);
  p.Signal(SIGTERM);
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(p.Wait(0ms).has_value());  // still waiting for the request in progress
  std::string answer = slow.Finish();
  EXPECT_NE(answer.find("HTTP/1.1 200 OK"), std::string::npos) << answer;
  auto status = p.Wait();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  std::string out = p.Stdout();
  std::size_t count = 0;
  // Moving one past each hit lets the search find the next one; a second signal line would make
  // the count 2.
  for (std::size_t pos = 0; (pos = out.find("gracefully shutting down", pos)) != std::string::npos; ++pos) ++count;
  EXPECT_EQ(count, 1u);
}

}  // namespace
}  // namespace vesk::testing
