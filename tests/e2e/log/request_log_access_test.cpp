// The access log of the real binary: one line per request with its exact field layout, passwords in the
// query masked, the client-address and scheme rules, and where the lines go with logPath and logStdout.
#include <algorithm>

#include <gtest/gtest.h>

#include "support/logged_server.h"

namespace vesk::testing {
namespace {

// The access line of one request, anchored at both ends of its line.
std::string AccessLine(const std::string& trace, int status, const std::string& request, const std::string& client,
                       const std::string& referer, const std::string& agent) {
  // The literal parts and the four passed texts must match character for character. Among the
  // fields built here only the elapsed time stays open: digits, a point and exactly three
  // decimals, such as 0.012. The closing newline makes an extra field after the agent fail the
  // match.
  return "(^|\n)" + EntryStart(trace) + std::to_string(status) + " \"" + Literal(request) + "\" \\d+\\.\\d{3}, " +
         Literal(client) + ", \"" + Literal(referer) + "\", \"" + Literal(agent) + "\"\n";
}

// One server process serves a whole suite, since starting the binary for each test would be slow.
// The tests therefore share one standard output and tell their lines apart by the trace id of
// their own answer. A fixture derived from this one is a suite of its own, so these static
// functions run again for it and it gets a fresh server.
class AccessLogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new LoggedServer({"accessLogEnabled: true"});
    // The result is dropped here because SetUp checks the port before each test.
    server_->WaitForPort();
  }
  static void TearDownTestSuite() { delete server_; }

  // A fatal failure in SetUp keeps the test body from running, so a server that did not start
  // shows its output instead of a string of failed requests.
  void SetUp() override { ASSERT_GT(server_->port(), 0) << server_->Stdout(); }
  std::string Host() const { return "127.0.0.1:" + std::to_string(server_->port()); }

  static inline LoggedServer* server_ = nullptr;
};

TEST_F(AccessLogTest, OneLinePerRequestWithTheExactLayout) {
  HttpResponse r = server_->Get("/test/login?email=user&password=pw",
                                {{"Referer", "http://example.test/from"}, {"User-Agent", "probe/1.0 (e2e)"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  std::string trace = LoggedServer::TraceOf(r);
  // The answer alone does not show that the log line is already in the output, so the test waits
  // for the trace id to turn up before it matches anything.
  std::string out = server_->WaitForStdoutLines(trace);
  // The mask is six asterisks for the two-character value "pw" as well, so its width gives away
  // nothing about the password's length.
  std::string request = "GET http " + Host() + " /test/login?email=user&password=****** HTTP/1.1";
  EXPECT_TRUE(Matches(out, AccessLine(trace, 200, request, "127.0.0.1", "http://example.test/from", "probe/1.0 (e2e)")))
      << out;
  EXPECT_EQ(LinesWith(out, trace).size(), 1u) << out;  // a successful login has no error entry
  EXPECT_EQ(out.find("password=pw"), std::string::npos);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);  // standard output is a file: no colour
}

TEST_F(AccessLogTest, AbsentHeadersAreEmptyQuotesAndHttp10IsNamed) {
  // The request is written by hand to control the protocol version and to leave out Referer and
  // User-Agent. Its Host differs from the address connected to, so the expected line also shows
  // that the logged host comes from the header.
  std::string raw = RawExchange(server_->port(), "GET /test/login?email=user HTTP/1.0\r\nHost: h.test\r\n\r\n");
  HttpResponse r = ParseResponse(raw);
  ASSERT_EQ(r.status, 200) << raw;
  std::string trace = LoggedServer::TraceOf(r);
  // Waiting for a single line could end at the error entry, which is written before the access
  // entry matched below.
  std::string out = server_->WaitForStdoutLines(trace, 2);  // the validation failure also has an error entry
  EXPECT_TRUE(
      Matches(out, AccessLine(trace, 200, "GET http h.test /test/login?email=user HTTP/1.0", "127.0.0.1", "", "")))
      << out;
}

TEST_F(AccessLogTest, RequestsWithoutRouteAreLoggedToo) {
  HttpResponse r = server_->Get("/nothing/here?password=pw");
  ASSERT_EQ(r.status, 404);
  std::string trace = LoggedServer::TraceOf(r);
  std::string out = server_->WaitForStdoutLines(trace);
  // Masking does not depend on a route having bound the parameter: this path has none and the
  // value is still hidden.
  EXPECT_TRUE(Matches(out, AccessLine(trace, 404, "GET http " + Host() + " /nothing/here?password=****** HTTP/1.1",
                                      "127.0.0.1", "", "")))
      << out;
}

// Every query parameter that fills the password is masked, whatever spelling of its name bound it.
struct MaskRow {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  std::string name;
  std::string query;
  // The same query as it must appear in the log: names, order and escapes as sent, with only the
  // password values replaced.
  std::string logged;
  // Also decides how many log lines the test waits for: one for 200, two for anything else.
  int status;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a failing row would be printed as raw bytes.
void PrintTo(const MaskRow& r, std::ostream* os) { *os << r.name; }

class AccessLogMaskTest : public AccessLogTest, public ::testing::WithParamInterface<MaskRow> {};

TEST_P(AccessLogMaskTest, PasswordValuesNeverReachTheLog) {
  const MaskRow& row = GetParam();
  HttpResponse r = server_->Get("/test/login?" + row.query);
  ASSERT_EQ(r.status, row.status) << r.raw;
  std::string trace = LoggedServer::TraceOf(r);
  // A refused login writes an error entry as well as its access line, and both must have arrived
  // before they are searched for the value.
  std::string out = server_->WaitForStdoutLines(trace, row.status == 200 ? 1 : 2);
  std::vector<std::string> lines = LinesWith(out, trace);
  ASSERT_FALSE(lines.empty()) << out;
  // The access line comes last. The text before the query and the protocol after it pin the query
  // at both ends, so a leftover piece of a value would not go unnoticed.
  EXPECT_NE(lines.back().find(" /test/login?" + row.logged + " HTTP/1.1\""), std::string::npos) << lines.back();
  for (const std::string& line : lines) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
}

// The rows with 401 show that the odd spelling really did bind the password: the wrong value
// reached the login and was refused. In ExactBesideLoose the exact name wins, so "pw" logs in with
// 200, yet the losing "Password" value is masked too. EncodedName spells the w as %77, and the log
// keeps that spelling. "passwords" is a different name, so its value stays readable.
INSTANTIATE_TEST_SUITE_P(
    Names, AccessLogMaskTest,
    ::testing::Values(MaskRow{"Plain", "email=user&password=secret", "email=user&password=******", 401},
                      MaskRow{"First", "password=secret&email=user", "password=******&email=user", 401},
                      MaskRow{"Repeated", "password=secret1&email=user&password=secret2",
                              "password=******&email=user&password=******", 401},
                      MaskRow{"EncodedName", "email=user&pass%77ord=secret", "email=user&pass%77ord=******", 401},
                      MaskRow{"CapitalName", "email=user&Password=secret", "email=user&Password=******", 401},
                      MaskRow{"LooseName", "email=user&PASS_WORD=secret", "email=user&PASS_WORD=******", 401},
                      MaskRow{"SpacedName", "email=user&pass+word=secret", "email=user&pass+word=******", 401},
                      MaskRow{"ListName", "email=user&password[]=secret", "email=user&password[]=******", 401},
                      MaskRow{"ExactBesideLoose", "email=user&Password=secret&password=pw",
                              "email=user&Password=******&password=******", 200},
                      MaskRow{"OtherNamesKept", "email=user&passwords=kept&password=pw",
                              "email=user&passwords=kept&password=******", 200}),
    [](const ::testing::TestParamInfo<MaskRow>& param_info) { return param_info.param.name; });

// X-Forwarded-For, the proxy headers, X-Real-IP and the peer, in that order; X-Forwarded-Proto https.
struct ClientRow {
  std::string name;
  // Sent as given; an empty list leaves the connection's own address and plain http as the
  // expected result.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string scheme;
  std::string client;
};

void PrintTo(const ClientRow& r, std::ostream* os) { *os << r.name; }

class AccessLogClientTest : public AccessLogTest, public ::testing::WithParamInterface<ClientRow> {};

// Only the scheme and the client field vary between rows. The host part stays the server's own,
// whatever the forwarding headers say.
TEST_P(AccessLogClientTest, SchemeAndClientAddress) {
  const ClientRow& row = GetParam();
  HttpResponse r = server_->Get("/test/login?email=user&password=pw", row.headers);
  ASSERT_EQ(r.status, 200) << r.raw;
  std::string trace = LoggedServer::TraceOf(r);
  std::string out = server_->WaitForStdoutLines(trace);
  EXPECT_TRUE(Matches(
      out,
      AccessLine(trace, 200, "GET " + row.scheme + " " + Host() + " /test/login?email=user&password=****** HTTP/1.1",
                 row.client, "", "")))
      << out;
}

// Each row for a proxy header also sends X-Real-IP with another address, so it passes only if the
// proxy header wins. "unknown" in any letter case moves on to the next source, while an empty
// first hop falls back to the peer and not to the second hop. X-Forwarded-Proto is compared as a
// whole without regard to case, so "https, http" counts as http.
INSTANTIATE_TEST_SUITE_P(
    Headers, AccessLogClientTest,
    ::testing::Values(
        ClientRow{"Peer", {}, "http", "127.0.0.1"},
        ClientRow{"ForwardedFor", {{"X-Forwarded-For", "203.0.113.7"}}, "http", "203.0.113.7"},
        ClientRow{"ForwardedForFirstHop", {{"X-Forwarded-For", "203.0.113.7, 198.51.100.1"}}, "http", "203.0.113.7"},
        ClientRow{"ForwardedForUnknown",
                  {{"X-Forwarded-For", "UnKnown"}, {"X-Real-IP", "198.51.100.9"}},
                  "http",
                  "198.51.100.9"},
        ClientRow{"ForwardedForEmptyFirstHop", {{"X-Forwarded-For", ", 203.0.113.7"}}, "http", "127.0.0.1"},
        ClientRow{
            "ForwardedForBeatsTheRest",
            {{"X-Real-IP", "198.51.100.9"}, {"Proxy-Client-IP", "198.51.100.8"}, {"X-Forwarded-For", "203.0.113.7"}},
            "http",
            "203.0.113.7"},
        ClientRow{"ProxyClientIp",
                  {{"X-Real-IP", "198.51.100.9"}, {"Proxy-Client-IP", "198.51.100.8"}},
                  "http",
                  "198.51.100.8"},
        ClientRow{"WlProxyClientIp",
                  {{"X-Real-IP", "198.51.100.9"}, {"WL-Proxy-Client-IP", "198.51.100.7"}},
                  "http",
                  "198.51.100.7"},
        ClientRow{"HttpClientIp",
                  {{"X-Real-IP", "198.51.100.9"}, {"HTTP_CLIENT_IP", "198.51.100.6"}},
                  "http",
                  "198.51.100.6"},
        ClientRow{"HttpXForwardedFor",
                  {{"X-Real-IP", "198.51.100.9"}, {"HTTP_X_FORWARDED_FOR", "198.51.100.5"}},
                  "http",
                  "198.51.100.5"},
        ClientRow{"RealIp", {{"X-Real-IP", "198.51.100.9"}}, "http", "198.51.100.9"},
        ClientRow{"ForwardedProtoHttps", {{"X-Forwarded-Proto", "https"}}, "https", "127.0.0.1"},
        ClientRow{"ForwardedProtoAnyCase", {{"X-Forwarded-Proto", "HTTPS"}}, "https", "127.0.0.1"},
        ClientRow{"ForwardedProtoHttp", {{"X-Forwarded-Proto", "http"}}, "http", "127.0.0.1"},
        ClientRow{"ForwardedProtoList", {{"X-Forwarded-Proto", "https, http"}}, "http", "127.0.0.1"}),
    [](const ::testing::TestParamInfo<ClientRow>& param_info) { return param_info.param.name; });

// The date of an entry's time, as the file patterns spell it.
std::string DateOf(const std::string& line, bool dashes) {
  // An entry opens with its date as YYYY-MM-DD, ten characters; without dashes that becomes
  // YYYYMMDD. Taking it from the logged line rather than the clock keeps the file name right when
  // midnight passes during the test.
  std::string date = line.substr(0, 10);
  if (!dashes) date.erase(std::remove(date.begin(), date.end(), '-'), date.end());
  return date;
}

TEST(AccessLogFiles, LogPathWritesTheSameLineToTheAccessFileAndServerLinesToTheDayFile) {
  LoggedServer server({"accessLogEnabled: true", "logPath: logs"});
  ASSERT_GT(server.WaitForPort(), 0) << server.Stdout();
  HttpResponse r = server.Get("/test/login?email=user&password=pw");
  ASSERT_EQ(r.status, 200);
  std::string trace = LoggedServer::TraceOf(r);
  std::vector<std::string> console = LinesWith(server.WaitForStdoutLines(trace), trace);
  ASSERT_EQ(console.size(), 1u);

  std::filesystem::path logs = server.dir() / "logs";
  // Access files carry the date without dashes, whereas the day file below keeps them.
  std::filesystem::path access = logs / ("access-" + DateOf(console[0], false) + ".log");
  std::vector<std::string> in_file = LinesWith(server.WaitForFileLines(access, trace), trace);
  ASSERT_EQ(in_file.size(), 1u) << access;
  EXPECT_EQ(in_file[0], console[0]);
  EXPECT_NE(in_file[0].find("password=******"), std::string::npos);

  std::vector<std::string> listening = LinesWith(server.Stdout(), "http server started listening on");
  ASSERT_EQ(listening.size(), 1u);
  std::filesystem::path day = logs / (DateOf(listening[0], true) + ".log");
  std::string server_log = ReadFile(day);
  EXPECT_NE(server_log.find(listening[0] + "\n"), std::string::npos) << day << ":\n" << server_log;
  EXPECT_EQ(server_log.find(trace), std::string::npos);  // request entries have files of their own
}

TEST(AccessLogFiles, LogStdoutOffKeepsRequestLinesInFilesOnly) {
  LoggedServer server({"accessLogEnabled: true", "logPath: logs", "logStdout: false"});
  ASSERT_GT(server.WaitForPort(), 0) << server.Stdout();
  // Without a password this request fails validation and yields an error entry besides its access
  // line; the next one yields an access line alone.
  HttpResponse failed = server.Get("/test/login?email=user");
  HttpResponse served = server.Get("/test/login?email=user&password=pw");
  ASSERT_EQ(served.status, 200);
  std::string failed_trace = LoggedServer::TraceOf(failed);
  std::string served_trace = LoggedServer::TraceOf(served);

  std::filesystem::path logs = server.dir() / "logs";
  // With no request line on the console there is no date to build a file name from, so the file is
  // looked up by its prefix, every 10 ms for at most ten seconds.
  auto find_file = [&](const std::string& prefix) {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
      // The directory may not exist yet. With an error code the iterator is then simply empty and
      // the next round tries again, where the other constructor would throw.
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(logs, ec)) {
        if (e.path().filename().string().rfind(prefix, 0) == 0) return e.path();
      }
    }
    // The type is spelled out because the lambda's return type is deduced, which a bare pair of
    // braces would not allow. Empty means that time ran out.
    return std::filesystem::path();
  };
  std::filesystem::path access = find_file("access-");
  std::filesystem::path error = find_file("error-");
  ASSERT_FALSE(access.empty());
  ASSERT_FALSE(error.empty());
  // The access entry of a request follows its error entry, so once both access entries are in their
  // file every request line that could reach the console has been written.
  EXPECT_EQ(LinesWith(server.WaitForFileLines(access, "\"GET http ", 2), "\"GET http ").size(), 2u);
  EXPECT_EQ(LinesWith(server.WaitForFileLines(error, failed_trace), failed_trace).size(), 1u);

  // Read only after both files are complete; read earlier, the absence of the traces would prove
  // nothing.
  std::string console = server.Stdout();
  EXPECT_EQ(console.find(failed_trace), std::string::npos) << console;
  EXPECT_EQ(console.find(served_trace), std::string::npos) << console;
  // The count is exact, so another server line of this form written during startup would have to
  // be reflected here.
  EXPECT_EQ(LinesWith(console, "[INFO] pid[").size(), 1u) << console;  // the server's own lines still show
}

}  // namespace
}  // namespace vesk::testing
