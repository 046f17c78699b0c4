// The error log of the real binary: one entry per failed request, before its access entry, with the
// elapsed time in microseconds, the error code's fields and either the error's stack record
// (errorStack on) or its text (errorStack off); the level set and errorLogEnabled decide whether it
// is written at all.
#include <array>

#include <gtest/gtest.h>

#include "support/logged_server.h"

namespace vesk::testing {
namespace {

constexpr int kBodyLimit = 64;

struct Failure {
  std::string name;
  std::string target;
  std::string logged;  // the target as the entries show it
  std::string body;
  int status;
  std::string code_fields;  // code, message and detail as the entry writes them
  std::string record;       // regex of the stack record (errorStack on)
  std::string text;         // the error's full text (errorStack off)
};

void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

// One frame of a stack record: "   N).  function" and "        path:line".
const std::string kFrame = R"(   \d+\)\.  ?[^\n]+\n        [^\n]+:\d+\n)";

const std::vector<Failure> kFailures = {
    {"Validation", "/test/login?email=user", "/test/login?email=user", "", 200, R"(51, "Validation Failed", "")",
     R"(1\. The Password field is required\n)", "The Password field is required"},
    {"Rejected", "/test/login?email=user&password=wrong", "/test/login?email=user&password=******", "", 401,
     R"(61, "Not Authorized", "")",
     // The innermost frame shown is the handler that made the error.
     R"(1\. invalid email or password\n   1\)\.  [^\n]+\n)"
     R"(        [^\n]*/internal/controller/auth_controller\.cpp:\d+\n()" +
         kFrame + ")*",
     "invalid email or password"},
    {"BadQuery", "/test/login?email=%zz&password=pw", "/test/login?email=%zz&password=******", "", 500,
     R"(53, "Invalid Parameter", "")",
     R"(1\. Parse Query failed\n2\. URL decoding failed for "%zz"\n3\. invalid URL escape "%zz"\n)",
     R"(Parse Query failed: URL decoding failed for "%zz": invalid URL escape "%zz")"},
    {"BodyTooLarge", "/test/login", "/test/login", std::string(kBodyLimit + 1, 'x'), 500, R"(50, "Internal Error", "")",
     R"(1\. Read from request Body failed\n2\. http: request body too large\n)",
     "Read from request Body failed: http: request body too large"},
};

// Microseconds with three decimals, as whole nanoseconds.
std::int64_t Nanoseconds(const std::string& micros) {
  std::size_t dot = micros.find('.');
  return std::stoll(micros.substr(0, dot)) * 1000 + std::stoll(micros.substr(dot + 1));
}
// Seconds with three decimals, as whole milliseconds.
std::int64_t Milliseconds(const std::string& seconds) {
  std::size_t dot = seconds.find('.');
  return std::stoll(seconds.substr(0, dot)) * 1000 + std::stoll(seconds.substr(dot + 1));
}

class ErrorLogTest : public ::testing::TestWithParam<std::tuple<bool, Failure>> {
 protected:
  static LoggedServer& ServerWith(bool error_stack) {
    auto& server = servers_[error_stack ? 1 : 0];
    if (!server) {
      server = std::make_unique<LoggedServer>(
          std::vector<std::string>{"accessLogEnabled: true", "clientMaxBodySize: " + std::to_string(kBodyLimit),
                                   std::string("errorStack: ") + (error_stack ? "true" : "false")});
      server->WaitForPort();
    }
    return *server;
  }
  static void TearDownTestSuite() {
    for (auto& s : servers_) s.reset();
  }

  static inline std::array<std::unique_ptr<LoggedServer>, 2> servers_;
};

TEST_P(ErrorLogTest, OneEntryBeforeTheAccessEntry) {
  const auto& [error_stack, f] = GetParam();
  LoggedServer& server = ServerWith(error_stack);
  ASSERT_GT(server.port(), 0) << server.Stdout();
  HttpResponse r = HttpRequest(server.port(), "GET", f.target, {{"User-Agent", "probe/2"}}, f.body);
  ASSERT_EQ(r.status, f.status) << r.raw;
  std::string trace = LoggedServer::TraceOf(r);
  std::string out = server.WaitForStdoutLines(trace, 2);

  std::string host = "127.0.0.1:" + std::to_string(server.port());
  std::string request = "\"GET http " + Literal(host + " " + f.logged) + " HTTP/1\\.1\"";
  std::string client = ", 127\\.0\\.0\\.1, \"\", \"probe/2\"";
  std::string tail = error_stack ? "\nStack:\n" + f.record + "\n" : ", " + Literal(f.text) + "\n";
  std::smatch error_entry, access_entry;
  ASSERT_TRUE(std::regex_search(out, error_entry,
                                std::regex("(^|\n)" + EntryStart(trace) + std::to_string(f.status) + " " + request +
                                           R"( (\d+\.\d{3}))" + client + ", " + f.code_fields + tail)))
      << out;
  ASSERT_TRUE(std::regex_search(out, access_entry,
                                std::regex("(^|\n)" + EntryStart(trace) + std::to_string(f.status) + " " + request +
                                           R"( (\d+\.\d{3}))" + client + "\n")))
      << out;
  EXPECT_LT(error_entry.position(0), access_entry.position(0));
  // Both entries measure the same span: microseconds with nanosecond digits, seconds with millisecond ones.
  EXPECT_EQ(Nanoseconds(error_entry[2]) / 1000000, Milliseconds(access_entry[2])) << out;
  EXPECT_EQ(LinesWith(out, trace).size(), 2u) << out;
  EXPECT_EQ(out.find("wrong"), std::string::npos);  // the password is masked in both
  if (!error_stack) {
    EXPECT_EQ(out.find("Stack:"), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, ErrorLogTest, ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kFailures)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, Failure>>& param_info) {
                           return std::get<1>(param_info.param).name +
                                  (std::get<0>(param_info.param) ? "WithStack" : "WithoutStack");
                         });

// Answers without a request error get only their access entry.
TEST(ErrorLogQuiet, SuccessAndUnroutedPathsHaveNoErrorEntry) {
  LoggedServer server({"accessLogEnabled: true"});
  ASSERT_GT(server.WaitForPort(), 0) << server.Stdout();
  for (const std::string& target : {std::string("/test/login?email=user&password=pw"), std::string("/nothing")}) {
    HttpResponse r = server.Get(target);
    std::string trace = LoggedServer::TraceOf(r);
    std::string out = server.WaitForStdoutLines(trace);
    EXPECT_EQ(LinesWith(out, trace).size(), 1u) << out;
  }
  EXPECT_EQ(server.Stdout().find("Stack:"), std::string::npos);
}

struct LevelRow {
  std::string name;
  std::vector<std::string> settings;
  bool error_entry;
};

void PrintTo(const LevelRow& r, std::ostream* os) { *os << r.name; }

class ErrorLogLevelTest : public ::testing::TestWithParam<LevelRow> {};

// The access entry comes after the error entry, so once it is there the error entry would be too.
TEST_P(ErrorLogLevelTest, ErrorEntryOnlyWhenEnabledAndInTheLevelSet) {
  const LevelRow& row = GetParam();
  std::vector<std::string> settings = row.settings;
  settings.push_back("accessLogEnabled: true");
  LoggedServer server(settings);
  ASSERT_GT(server.WaitForPortInRouteTable(), 0) << server.Stdout();
  HttpResponse r = server.Get("/test/login?email=user");
  ASSERT_EQ(r.body, R"({"code":51,"message":"The Password field is required","data":null})");
  std::string trace = LoggedServer::TraceOf(r);
  std::string out = server.WaitForStdoutLines(trace, row.error_entry ? 2 : 1);
  std::vector<std::string> lines = LinesWith(out, trace);
  ASSERT_EQ(lines.size(), row.error_entry ? 2u : 1u) << out;
  EXPECT_NE(lines.back().find(R"(/test/login?email=user HTTP/1.1")"), std::string::npos) << out;
  if (row.error_entry) {
    EXPECT_NE(lines.front().find(R"(51, "Validation Failed", "")"), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, ErrorLogLevelTest,
                         ::testing::Values(LevelRow{"Defaults", {}, true},
                                           LevelRow{"LevelError", {"logLevel: error"}, true},
                                           LevelRow{"LevelCritical", {"logLevel: CRITICAL"}, false},
                                           LevelRow{"Disabled", {"errorLogEnabled: false"}, false},
                                           LevelRow{"UnknownLevelKeepsAll", {"logLevel: chatty"}, true}),
                         [](const ::testing::TestParamInfo<LevelRow>& param_info) { return param_info.param.name; });

TEST(ErrorLogLevel, LevelErrorHidesInfoLinesButNotTheErrorEntry) {
  LoggedServer server({"logLevel: error"});
  int port = server.WaitForPortInRouteTable();
  ASSERT_GT(port, 0) << server.Stdout();
  HttpResponse r = server.Get("/test/login?email=user");
  std::string trace = LoggedServer::TraceOf(r);
  std::string out = server.WaitForStdoutLines(trace);
  EXPECT_EQ(LinesWith(out, trace).size(), 1u) << out;
  EXPECT_NE(out.find("\nStack:\n1. The Password field is required\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("[INFO]"), std::string::npos) << out;
  EXPECT_EQ(out.find("listening on"), std::string::npos) << out;
}

}  // namespace
}  // namespace vesk::testing
