// What a client sends reaches the request logs of the real binary escaped, and a password never reaches
// an answer or a log: a tab or backslash in the request URI, Referer and User-Agent is written as "\t"
// and "\\" on the console and in the access and error files, and a value of a name that fills the
// password shows as the mask in error texts.
#include <gtest/gtest.h>

#include "support/logged_server.h"

namespace vesk::testing {
namespace {

// The file of `prefix` ("access-", "error-") in `dir`, once it exists (bounded wait).
std::filesystem::path FindLogFile(const std::filesystem::path& dir, const std::string& prefix) {
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
      if (e.path().filename().string().rfind(prefix, 0) == 0) return e.path();
    }
  }
  return {};
}

class ClientTextLogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<LoggedServer>(
        std::vector<std::string>{"accessLogEnabled: true", "errorStack: false", "logPath: logs"});
    server_->WaitForPort();
  }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override { ASSERT_GT(server_->port(), 0) << server_->Stdout(); }

  // Every line of the request with `trace`, on the console and in the access and error files.
  struct Lines {
    std::vector<std::string> console, access, error;
  };
  static Lines LinesOf(const std::string& trace, std::size_t console_lines) {
    Lines l;
    l.console = LinesWith(server_->WaitForStdoutLines(trace, console_lines), trace);
    const std::filesystem::path logs = server_->dir() / "logs";
    l.access = LinesWith(server_->WaitForFileLines(FindLogFile(logs, "access-"), trace), trace);
    if (console_lines > 1) l.error = LinesWith(server_->WaitForFileLines(FindLogFile(logs, "error-"), trace), trace);
    return l;
  }

  static inline std::unique_ptr<LoggedServer> server_;
};

TEST_F(ClientTextLogTest, TabsAndBackslashesInUriAndHeadersAreEscapedEverywhere) {
  // The HTTP parser refuses other control bytes in the request line and headers; these get through.
  HttpResponse r = server_->Get("/test/login?email=a\\b", {{"User-Agent", "probe\t2 \\t"}, {"Referer", "ref\tx"}});
  ASSERT_EQ(r.status, 200) << r.raw;  // the Password message, an error of its own
  const std::string trace = LoggedServer::TraceOf(r);
  Lines l = LinesOf(trace, 2);
  ASSERT_EQ(l.console.size(), 2u);
  ASSERT_EQ(l.access.size(), 1u);
  ASSERT_EQ(l.error.size(), 1u);

  const std::string request =
      "\"GET http 127.0.0.1:" + std::to_string(server_->port()) + " /test/login?email=a\\\\b HTTP/1.1\"";
  const std::string client = ", 127.0.0.1, \"ref\\tx\", \"probe\\t2 \\\\t\"";
  const std::string error_line =
      "200 " + request + " " + "X" + client + ", 51, \"Validation Failed\", \"\", The Password field is required";
  const std::string access_line = "200 " + request + " X" + client;
  // The elapsed time differs per entry; the rest of each line is exact.
  auto without_time = [](std::string line) {
    static const std::regex time(R"(" \d+\.\d{3}, )");
    line = line.substr(line.find(" 200 ") + 1);
    return std::regex_replace(line, time, "\" X, ", std::regex_constants::format_first_only);
  };
  EXPECT_EQ(without_time(l.console[0]), error_line);
  EXPECT_EQ(without_time(l.console[1]), access_line);
  EXPECT_EQ(without_time(l.error[0]), error_line);
  EXPECT_EQ(without_time(l.access[0]), access_line);
  EXPECT_EQ(server_->Stdout().find('\t'), std::string::npos);
}

struct SecretRow {
  std::string name;
  std::string target;
  std::string body;  // sent with Content-Type text/plain
  int status;
  std::string answer;  // the exact body
};

void PrintTo(const SecretRow& r, std::ostream* os) { *os << r.name; }

class PasswordTextTest : public ClientTextLogTest, public ::testing::WithParamInterface<SecretRow> {};

TEST_P(PasswordTextTest, NeitherAnswerNorLogsQuoteThePassword) {
  const SecretRow& row = GetParam();
  HttpResponse r = HttpRequest(server_->port(), "GET", row.target, {{"Content-Type", "text/plain"}}, row.body);
  ASSERT_EQ(r.status, row.status) << r.raw;
  EXPECT_EQ(r.body, row.answer);
  const std::string trace = LoggedServer::TraceOf(r);
  Lines l = LinesOf(trace, 2);
  ASSERT_EQ(l.console.size(), 2u);
  ASSERT_EQ(l.error.size(), 1u);
  for (const std::string& line : {l.console[0], l.console[1], l.error[0], l.access[0]}) {
    EXPECT_EQ(line.find("SecretQ6"), std::string::npos) << line;
  }
  if (row.status == 500) {
    EXPECT_NE(l.error[0].find(", " + row.answer), std::string::npos) << l.error[0];
  }
}

const std::string kMaskedQuery = R"(Parse Query failed: URL decoding failed for "******": invalid URL escape "******")";

INSTANTIATE_TEST_SUITE_P(
    Table, PasswordTextTest,
    ::testing::Values(SecretRow{"QueryValue", "/test/login?email=user&password=SecretQ6%zz", "", 500, kMaskedQuery},
                      SecretRow{"LooselyNamed", "/test/login?email=user&Pass_Word=SecretQ6%zz", "", 500, kMaskedQuery},
                      SecretRow{"ListPath", "/test/login?email=user&password[]=SecretQ6%zz", "", 500, kMaskedQuery},
                      // An unrecognised body read with the grammar: its failure is ignored, so nothing from it binds.
                      SecretRow{"UnrecognisedBody", "/test/login", "email=user&password=SecretQ6%zz", 200,
                                R"({"code":51,"message":"The Email field is required","data":null})"}),
    [](const ::testing::TestParamInfo<SecretRow>& param_info) { return param_info.param.name; });

// Only the password is masked: other values keep their quote, in the answer and in the log.
TEST_F(ClientTextLogTest, OtherValuesStayQuoted) {
  HttpResponse r = server_->Get("/test/login?email=user%zz&password=pw");
  ASSERT_EQ(r.status, 500) << r.raw;
  EXPECT_EQ(r.body, R"(Parse Query failed: URL decoding failed for "user%zz": invalid URL escape "%zz")");
}

}  // namespace
}  // namespace vesk::testing
