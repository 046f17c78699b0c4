// Access-log and error-log texts, and the request loggers made from the server logger.
#include <gtest/gtest.h>

#include "errors/error.h"
#include "log/request_loggers.h"
#include "support/log_fakes.h"
#include "support/stack_names.h"
#include "support/temp_dir.h"

namespace vesk::log {
namespace {

using namespace std::chrono_literals;
using testing::FakeConsole;

// Checks the texts of the access and error logs and the two loggers that write them. The text
// functions turn a request record into a line: they mask passwords in the URI, pick the client
// address and the scheme, format the duration and escape control bytes and backslashes from the
// client. RequestLoggers writes these texts with time and trace id but without a level tag, and
// takes over the server logger's settings when each log is first used. Many cases start from the
// record made here and change single fields, so their expected lines derive from one common line.
RequestLogRecord login_request() {
  RequestLogRecord r;
  r.status = 200;
  r.method = "GET";
  r.host = "127.0.0.1:8000";
  r.uri = "/test/login?email=a@b.c&password=hunter2";
  r.protocol = "HTTP/1.1";
  r.start = std::chrono::steady_clock::time_point(1s);
  r.end = r.start + 2345678ns;
  r.peer_address = "127.0.0.1:54321";
  r.user_agent = "curl/7.88.1";
  return r;
}

// The duration of 2345678 ns appears as 0.002 seconds, cut to whole milliseconds and not rounded.
// The client address loses its port, and a missing referer still leaves its empty quotes, so the
// fields keep their places.
TEST(AccessLogText, GoldenLine) {
  EXPECT_EQ(AccessLogText(login_request()),
            "200 \"GET http 127.0.0.1:8000 /test/login?email=a@b.c&password=****** HTTP/1.1\" 0.002, 127.0.0.1, \"\", "
            "\"curl/7.88.1\"");
}

TEST(ErrorLogText, ErrorStackOffEndsWithTheMessage) {
  RequestLogRecord r = login_request();
  r.uri = "/test/login?email=a@b.c";
  r.error = errors::NewCode(errors::codes::ValidationFailed, "The Password field is required");
  r.referer = "http://x/";
  // The error line gives the duration in microseconds, 2345.678, and adds the code, its message,
  // its detail and the error's own text to the access fields.
  EXPECT_EQ(ErrorLogText(r, false),
            "200 \"GET http 127.0.0.1:8000 /test/login?email=a@b.c HTTP/1.1\" 2345.678, 127.0.0.1, \"http://x/\", "
            "\"curl/7.88.1\", 51, \"Validation Failed\", \"\", The Password field is required");
}

TEST(ErrorLogText, ErrorStackOnAppendsTheRecord) {
  if (!testing::StackFramesAreNamed()) GTEST_SKIP() << testing::kUnnamedFrames;
  RequestLogRecord r = login_request();
  r.status = 500;
  r.error = errors::NewCode(errors::codes::InternalPanic, "exception recovered: boom");
  std::string text = ErrorLogText(r, true);
  std::string fields =
      "500 \"GET http 127.0.0.1:8000 /test/login?email=a@b.c&password=****** HTTP/1.1\" 2345.678, 127.0.0.1, \"\", "
      "\"curl/7.88.1\", 68, \"Internal Panic\", \"\"";
  EXPECT_EQ(text, fields + "\nStack:\n" + ErrorStackRecord(*r.error));
  // The 51 bytes are 8 for the heading, 29 for the numbered message line and 14 for the start of
  // the first frame. The check stops there because the frames that follow depend on the build.
  EXPECT_EQ(text.substr(fields.size(), 51), "\nStack:\n1. exception recovered: boom\n   1).  vesk::");
}

TEST(ErrorLogText, CodeDetailHasLineFeedsAsSpaces) {
  RequestLogRecord r = login_request();
  // The detail ends in a line feed, which also turns into a space, so one stands before the
  // closing quote below.
  errors::ErrorCode code{56, "Invalid Configuration", std::string("line one\nline two\n")};
  r.error = errors::NewCode(code, "bad");
  EXPECT_NE(ErrorLogText(r, false).find(", 56, \"Invalid Configuration\", \"line one line two \", bad"),
            std::string::npos);
}

TEST(ErrorLogText, ErrorsWithoutCodeOrStack) {
  RequestLogRecord r = login_request();
  r.error = errors::Text("plain failure");
  std::string fields = AccessLogText(r);
  // Turns the access line into the start of the error line by changing seconds to microseconds;
  // the six replaced bytes include the comma. An error without a code then adds -1 and two empty
  // strings.
  fields.replace(fields.find("0.002,"), 6, "2345.678,");
  // Without a record the message takes its place under "Stack:".
  EXPECT_EQ(ErrorLogText(r, true), fields + ", -1, \"\", \"\"\nStack:\nplain failure");
  EXPECT_EQ(ErrorLogText(r, false), fields + ", -1, \"\", \"\", plain failure");
  // With neither record nor message the Stack: heading is left out even though the stack is asked
  // for, and the line ends after the last separator.
  r.error = errors::Text("");
  EXPECT_EQ(ErrorLogText(r, true), fields + ", -1, \"\", \"\", ");
}

// Every field the client sends is escaped where it enters the entry; the system's own text is not.
struct ClientBytesCase {
  const char* name;
  // A pointer to member, so one test body can put the value into a different field for each case.
  std::string RequestLogRecord::*field;
  std::string value;
  std::string logged;  // the access line with `value` in its field
};

// GoogleTest finds this overload through the namespace of its argument and prints the case name
// instead of the struct's contents, so it has to stay in the same namespace as the struct.
void PrintTo(const ClientBytesCase& c, std::ostream* os) { *os << c.name; }

class ClientBytesTest : public ::testing::TestWithParam<ClientBytesCase> {};

TEST_P(ClientBytesTest, AccessAndErrorLinesEscapeThem) {
  RequestLogRecord r = login_request();
  // The dot and the call bind more tightly than the member pointer operator, so this picks the
  // field named by the case without parentheses.
  r.*GetParam().field = GetParam().value;
  EXPECT_EQ(AccessLogText(r), GetParam().logged);
  r.error = errors::Text("failed");
  std::string error_line = GetParam().logged;
  // The search includes the quote and the space before the duration, so it cannot hit the same
  // digits elsewhere. Adding 2 steps over them, and the 5 bytes of 0.002 are replaced.
  error_line.replace(error_line.find("\" 0.002,") + 2, 5, "2345.678");
  EXPECT_EQ(ErrorLogText(r, false), error_line + ", -1, \"\", \"\", failed");
}

const std::string kLoginLine =
    "200 \"GET http 127.0.0.1:8000 /test/login?email=a@b.c&password=****** HTTP/1.1\" 0.002, 127.0.0.1, \"\", "
    "\"curl/7.88.1\"";

std::string LineWith(std::string_view from, std::string_view to) {
  std::string line = kLoginLine;
  line.replace(line.find(from), from.size(), to);
  return line;
}

// The referer is built with an explicit length of 7, or the text would end at its NUL byte. In the
// URI case the line feed is the password value, so it vanishes behind the mask, while the bytes
// outside it are escaped; a backslash is doubled to tell it from an escape. Of the forwarded
// addresses the part before the comma is logged, line feed included but escaped. UTF-8 text is
// left alone. The lambda's names become test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ClientBytesTest,
    ::testing::Values(
        ClientBytesCase{"UserAgentForgingALine", &RequestLogRecord::user_agent,
                        "x\n2026-12-21 00:00:00.000 [INFO] forged \x1b[31mred\r",
                        LineWith("curl/7.88.1", "x\\n2026-12-21 00:00:00.000 [INFO] forged \\x1b[31mred\\r")},
        ClientBytesCase{"RefererWithTabNulAndDel", &RequestLogRecord::referer, std::string("a\tb\0c\x7f\x01", 7),
                        LineWith("\"\", ", "\"a\\tb\\x00c\\x7f\\x01\", ")},
        ClientBytesCase{"UriWithControlBytesAndBackslash", &RequestLogRecord::uri, "/a\\n\x1b?password=\n&b=\x1b",
                        LineWith("/test/login?email=a@b.c&password=******", "/a\\\\n\\x1b?password=******&b=\\x1b")},
        ClientBytesCase{"Host", &RequestLogRecord::host, "h\nx", LineWith("127.0.0.1:8000", "h\\nx")},
        ClientBytesCase{"ForwardedClientAddress", &RequestLogRecord::x_forwarded_for, "1.2.3.4\r\nforged, 5.6.7.8",
                        LineWith("0.002, 127.0.0.1,", "0.002, 1.2.3.4\\r\\nforged,")},
        ClientBytesCase{"Utf8StaysAsItIs", &RequestLogRecord::user_agent, "消息 ü", LineWith("curl/7.88.1", "消息 ü")}),
    [](const ::testing::TestParamInfo<ClientBytesCase>& param_info) { return param_info.param.name; });

// A line of plain fields goes in as it is after one scan; one byte to escape anywhere in any field
// (first, middle or last after a run of plain bytes) sends the whole line through the escaping writer,
// and every other field stays as it was.
TEST(AccessLogText, OneByteToEscapeAtAnyPositionOfAnyField) {
  struct Field {
    const char* name;
    std::string RequestLogRecord::*field;
    std::string before;  // what the field holds before the run
  };
  // The query case has a password in front of the run, so masking and escaping meet in one URI.
  // The client case uses a proxy header, which is used because the record sets none that ranks
  // above it.
  const Field fields[] = {
      {"method", &RequestLogRecord::method, ""},     {"host", &RequestLogRecord::host, ""},
      {"path", &RequestLogRecord::uri, "/"},         {"query", &RequestLogRecord::uri, "/test/login?password=x&q="},
      {"protocol", &RequestLogRecord::protocol, ""}, {"client", &RequestLogRecord::x_real_ip, ""},
      {"referer", &RequestLogRecord::referer, ""},   {"user agent", &RequestLogRecord::user_agent, ""}};
  const std::pair<char, std::string> specials[] = {{'\n', "\\n"}, {'\x1b', "\\x1b"}, {'\\', "\\\\"}};
  // 21 equal letters that occur nowhere else in the line, long enough to have a first, a middle
  // and a last position with plain bytes between them.
  const std::string run(21, 'a');
  for (const Field& f : fields) {
    RequestLogRecord r = login_request();
    r.*f.field = f.before + run;
    const std::string plain_line = AccessLogText(r);
    // The first and the last match being the same means the run occurs once or not at all; the
    // next check rules out the second. Only then does replacing the run below surely change the
    // tested field.
    ASSERT_EQ(plain_line.find(run), plain_line.rfind(run)) << f.name;
    ASSERT_NE(plain_line.find(run), std::string::npos) << f.name;
    // The positions are 0, 10 and 20.
    for (std::size_t at : {std::size_t{0}, run.size() / 2, run.size() - 1}) {
      for (const auto& [byte, escaped] : specials) {
        std::string value = run;
        value[at] = byte;
        std::string escaped_run = run;
        // One byte becomes two characters for the line feed and the backslash, or four for the
        // escape byte, so the expected line grows.
        escaped_run.replace(at, 1, escaped);
        std::string expected = plain_line;
        expected.replace(expected.find(run), run.size(), escaped_run);
        // The record is reused, so the whole field is set again and no byte from the previous
        // round remains.
        r.*f.field = f.before + value;
        EXPECT_EQ(AccessLogText(r), expected) << f.name << " at " << at;
      }
    }
  }
}

// A message that quotes a client keeps the client's bytes in its text (answers) and escapes them in the
// error log, in the record and in the text form; the record's own line feeds stay.
TEST(ErrorLogText, QuotedClientBytesAreEscapedButTheRecordLayoutStays) {
  RequestLogRecord r = login_request();
  errors::ClientMessage m;
  // The message is built from parts marked as its own or as the client's. That mark decides what
  // the log escapes later; the plain text of the error, checked below, shows no difference between
  // them.
  m.Own("The Email value `").Client("x\n1. forged\x1b[0m\\").Own("` is invalid");
  r.error = errors::Wrap(errors::NewCode(errors::codes::ValidationFailed, m), "outer");
  EXPECT_EQ(r.error->text(), "outer: The Email value `x\n1. forged\x1b[0m\\` is invalid");
  const std::string quoted = "The Email value `x\\n1. forged\\x1b[0m\\\\` is invalid";
  EXPECT_NE(ErrorLogText(r, false).find(", 51, \"Validation Failed\", \"\", outer: " + quoted), std::string::npos)
      << ErrorLogText(r, false);
  const std::string with_stack = ErrorLogText(r, true);
  EXPECT_NE(with_stack.find("\nStack:\n1. outer\n"), std::string::npos) << with_stack;
  // The record numbers the outer message 1 and its cause 2. The client's text imitates such a
  // numbered line, but its line feed is escaped, so it stays inside entry 2.
  EXPECT_NE(with_stack.find("\n2. " + quoted + "\n"), std::string::npos) << with_stack;
  // The record's own line feeds have to stay, so this looks for the raw escape byte alone.
  EXPECT_EQ(with_stack.find('\x1b'), std::string::npos) << with_stack;
}

struct MaskCase {
  const char* uri;
  const char* masked;
};

class PasswordMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(PasswordMaskTest, MasksEveryPasswordValue) { EXPECT_EQ(MaskPasswordInUri(GetParam().uri), GetParam().masked); }

// A name is compared after decoding percent signs and plus signs, ignoring case, spaces, dots,
// hyphens and underscores, and without a part in brackets; the output keeps the name as it was
// sent. The value up to the next & becomes six asterisks whatever its length, so a=b is hidden
// whole and even an empty value is masked. A name without an equals sign stays as it is. The query
// starts at the first question mark, so in /a?x=1?password=2 the password text belongs to the
// value of x.
INSTANTIATE_TEST_SUITE_P(
    Table, PasswordMaskTest,
    ::testing::Values(
        MaskCase{"/test/login", "/test/login"}, MaskCase{"/test/login?", "/test/login?"},
        MaskCase{"/a?password=x", "/a?password=******"},
        MaskCase{"/a?email=e&password=secret&x=1", "/a?email=e&password=******&x=1"},
        MaskCase{"/a?password=1&password=2", "/a?password=******&password=******"},  // repeated
        MaskCase{"/a?pass%77ord=x", "/a?pass%77ord=******"},                         // encoded name
        MaskCase{"/a?%70%61%73%73%77%6F%72%64=x", "/a?%70%61%73%73%77%6F%72%64=******"},
        MaskCase{"/a?password=", "/a?password=******"}, MaskCase{"/a?password", "/a?password"},  // no value to hide
        MaskCase{"/a?passwords=y&mypassword=z&pass=w", "/a?passwords=y&mypassword=z&pass=w"},
        // Every spelling that the binder takes for the password field.
        MaskCase{"/a?Password=x&PASS_WORD=y&pass-word=z", "/a?Password=******&PASS_WORD=******&pass-word=******"},
        MaskCase{"/a?password[]=x&password[a][b]=y&Pass.Word[0=z",
                 "/a?password[]=******&password[a][b]=******&Pass.Word[0=******"},
        MaskCase{"/a?%20password=x&pass%C3%A9word=y", "/a?%20password=******&pass%C3%A9word=y"},
        MaskCase{"/a?password=a=b&c", "/a?password=******&c"}, MaskCase{"/a?&&password=x&", "/a?&&password=******&"},
        MaskCase{"/a?pass+word=x&pass%2=y", "/a?pass+word=******&pass%2=y"}, MaskCase{"/pass?word=1", "/pass?word=1"},
        MaskCase{"/a?x=1?password=2", "/a?x=1?password=2"}));

struct ClientCase {
  const char* name;
  RequestLogRecord record;
  const char* address;
};

// Makes a record with a peer address and at most one header. A null member pointer sets no header,
// which leaves the peer address as the source.
RequestLogRecord with(std::string RequestLogRecord::*field, std::string value, std::string peer = "10.0.0.9:1234") {
  RequestLogRecord r;
  r.peer_address = std::move(peer);
  if (field) r.*field = std::move(value);
  return r;
}

TEST(ClientAddress, FirstNonEmptySource) {
  RequestLogRecord all = with(&RequestLogRecord::x_forwarded_for, "1.1.1.1, 2.2.2.2");
  all.proxy_client_ip = "3.3.3.3";
  all.x_real_ip = "4.4.4.4";
  RequestLogRecord unknown = all;
  // The word unknown, in any mixture of cases, counts as no address, so the next source is asked.
  unknown.x_forwarded_for = "UnKnown";
  RequestLogRecord leading_comma = all;
  leading_comma.x_forwarded_for = ",9.9.9.9";
  // The peer address comes last and loses its port and its brackets. A bare IPv6 address has
  // colons but no port, so fe80::2 must stay whole, and an empty peer gives an empty address.
  const ClientCase cases[] = {
      {"forwarded for", all, "1.1.1.1"},
      {"unknown skips to proxy header", unknown, "3.3.3.3"},
      {"empty first part", leading_comma, "3.3.3.3"},
      {"proxy client", with(&RequestLogRecord::proxy_client_ip, "5.5.5.5"), "5.5.5.5"},
      {"wl proxy", with(&RequestLogRecord::wl_proxy_client_ip, "6.6.6.6"), "6.6.6.6"},
      {"http client", with(&RequestLogRecord::http_client_ip, "7.7.7.7"), "7.7.7.7"},
      {"http x forwarded", with(&RequestLogRecord::http_x_forwarded_for, "8.8.8.8"), "8.8.8.8"},
      {"real ip", with(&RequestLogRecord::x_real_ip, "9.9.9.9"), "9.9.9.9"},
      {"peer v4", with(nullptr, ""), "10.0.0.9"},
      {"peer v6", with(nullptr, "", "[::1]:8080"), "::1"},
      {"peer v6 no port", with(nullptr, "", "[fe80::1]"), "fe80::1"},
      {"bare v6", with(nullptr, "", "fe80::2"), "fe80::2"},
      {"no port", with(nullptr, "", "10.1.1.1"), "10.1.1.1"},
      {"nothing", with(nullptr, "", ""), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ClientAddress(c.record), c.address) << c.name;
}

TEST(RequestScheme, TlsOrForwardedProto) {
  RequestLogRecord r;
  EXPECT_EQ(RequestScheme(r), "http");
  r.tls = true;
  EXPECT_EQ(RequestScheme(r), "https");
  // Switched off again so that the forwarded header alone decides in the loops below.
  r.tls = false;
  for (const char* proto : {"https", "HTTPS", "HttpS"}) {
    r.x_forwarded_proto = proto;
    EXPECT_EQ(RequestScheme(r), "https") << proto;
  }
  // The header must match https as a whole apart from case; with a space at the end it no longer
  // counts.
  for (const char* proto : {"http", "https ", "wss", ""}) {
    r.x_forwarded_proto = proto;
    EXPECT_EQ(RequestScheme(r), "http") << proto;
  }
}

TEST(Elapsed, SecondsAndMicrosecondsWithThreeDecimals) {
  struct Case {
    std::chrono::nanoseconds d;
    const char* seconds;
    const char* micros;
  };
  // Both forms cut off and do not round: 1234567891 ns gives 1.234 seconds, while the microseconds
  // keep the nanoseconds as decimals, 1234567.891. The negative duration shows as zero without a
  // sign.
  const Case cases[] = {
      {0ns, "0.000", "0.000"},          {999999ns, "0.000", "999.999"},  // seconds keep whole milliseconds
      {1000000ns, "0.001", "1000.000"}, {1234567891ns, "1.234", "1234567.891"}, {61s + 5ms, "61.005", "61005000.000"},
      {-5ns, "0.000", "0.000"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ElapsedSeconds(c.d), c.seconds);
    EXPECT_EQ(ElapsedMicroseconds(c.d), c.micros);
  }
}

class RequestLoggersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::UseZone();
    console_ = std::make_shared<FakeConsole>(true);  // a terminal: the level tag would be coloured
    server_.SetConsole(console_);
    server_.SetClock(testing::FixedClock());
  }
  // The request loggers take their settings and destinations from this logger when first used, so
  // it has to live longer than they do; as a member of the fixture it outlives the objects a test
  // body makes.
  Logger server_;
  std::shared_ptr<FakeConsole> console_;
};

TEST_F(RequestLoggersTest, AccessAndErrorLinesWithoutLevelTagAndWithTrace) {
  RequestLogSettings settings;
  settings.access_log_enabled = true;
  settings.error_stack = false;
  RequestLoggers loggers(server_, settings);
  Context ctx(TraceId{});
  ctx.set_trace(TraceId::FromTraceparent("00-4bf92f3577b34da6a3ce929d0e0e4736-00f067aa0ba902b7-01").value());
  RequestLogRecord r = login_request();
  r.error = errors::NewCode(errors::codes::ValidationFailed, "The Password field is required");
  loggers.Log(&ctx, r);
  std::string prefix = "2025-01-31 09:05:07.042 {4bf92f3577b34da6a3ce929d0e0e4736} ";
  // One call writes two entries, the error line before the access line. Neither holds a tag or
  // colour codes, although the console passes for a terminal.
  ASSERT_EQ(console_->writes().size(), 2u);
  EXPECT_EQ(console_->writes()[0], prefix + ErrorLogText(r, false) + "\n");
  EXPECT_EQ(console_->writes()[1], prefix + AccessLogText(r) + "\n");
}

TEST_F(RequestLoggersTest, ErrorEntryHasNoListingOfItsOwn) {
  RequestLoggers loggers(server_, RequestLogSettings{});
  RequestLogRecord r = login_request();
  r.error = errors::NewCode(errors::codes::InternalPanic, "boom");
  loggers.Log(nullptr, r);
  ASSERT_EQ(console_->writes().size(), 1u);  // access log off by default
  // An error entry of the server logger would add a listing of the logging call. Here the text
  // already carries the error's own record, and the exact comparison shows that nothing follows
  // it.
  EXPECT_EQ(console_->writes()[0], "2025-01-31 09:05:07.042 " + ErrorLogText(r, true) + "\n");
}

TEST_F(RequestLoggersTest, NothingWithoutErrorOrWhenDisabled) {
  RequestLogSettings off;
  // This request has an error, so the switch alone keeps the error log silent.
  off.error_log_enabled = false;
  RequestLoggers disabled(server_, off);
  RequestLogRecord failed = login_request();
  failed.error = errors::New("x");
  disabled.Log(nullptr, failed);
  RequestLoggers defaults(server_, RequestLogSettings{});
  defaults.Log(nullptr, login_request());  // no error, no access log
  EXPECT_TRUE(console_->writes().empty());
}

TEST_F(RequestLoggersTest, ErrorLogFollowsTheServerLevelSetAccessLogDoesNot) {
  // This set leaves out the error level, so the error line disappears, while the access line is
  // written although the server's set would not admit it.
  server_.SetLevel(kLevelsCritical);
  RequestLogSettings settings;
  settings.access_log_enabled = true;
  RequestLoggers loggers(server_, settings);
  RequestLogRecord r = login_request();
  r.error = errors::New("x");
  loggers.Log(nullptr, r);
  ASSERT_EQ(console_->writes().size(), 1u);
  // The duration in seconds identifies the access line, because the error line would show 2345.678
  // at this place.
  EXPECT_NE(console_->writes()[0].find("0.002, 127.0.0.1"), std::string::npos);
}

TEST_F(RequestLoggersTest, SettingsAreCopiedAtFirstUse) {
  RequestLogSettings settings;
  settings.access_log_enabled = true;
  RequestLoggers loggers(server_, settings);
  // Set after the request loggers were made but before the first entry, so it still takes effect:
  // the settings are copied at first use and not in the constructor.
  server_.mutable_settings().prefix = "before";
  loggers.LogAccess(nullptr, login_request());
  server_.mutable_settings().prefix = "after";  // too late for the access logger
  loggers.LogAccess(nullptr, login_request());
  ASSERT_EQ(console_->writes().size(), 2u);
  EXPECT_EQ(console_->writes()[0], console_->writes()[1]);
  EXPECT_NE(console_->writes()[0].find(" before 200 "), std::string::npos);
  EXPECT_EQ(loggers.AccessLogger().settings().file, "access-{Ymd}.log");
  EXPECT_EQ(loggers.ErrorLogger().settings().file, "error-{Ymd}.log");
  EXPECT_FALSE(loggers.AccessLogger().settings().level_print);
  // The same object comes back on each call, which is what keeps the copied settings in force.
  EXPECT_EQ(&loggers.AccessLogger(), &loggers.AccessLogger());
}

TEST_F(RequestLoggersTest, StackModeIsKeptFromTheFirstErrorEntry) {
  RequestLogRecord r = login_request();
  r.error = errors::NewCode(errors::codes::InternalPanic, "boom");
  // The reference text is made with an explicit mode, so it does not depend on the environment
  // variable that is set later.
  const std::string detail = ErrorLogText(ViewOf(r), true, StackMode::Detail);
  // Without frame names the two modes may give the same text, so the difference is checked only
  // where names exist. The comparisons further down hold in either case.
  if (testing::StackFramesAreNamed()) {
    ASSERT_NE(detail, ErrorLogText(ViewOf(r), true, StackMode::Brief));  // the test's callers differ by mode
  }
  // Has to be set before the first error entry, as that is when the mode is taken over.
  testing::SetEnv("VESK_STACK_MODE", "detail");
  RequestLoggers loggers(server_, RequestLogSettings{});
  loggers.Log(nullptr, r);
  testing::UnsetEnv("VESK_STACK_MODE");  // too late for this server's error log
  loggers.Log(nullptr, r);
  EXPECT_EQ(loggers.ErrorStackMode(), StackMode::Detail);
  ASSERT_EQ(console_->writes().size(), 2u);
  EXPECT_EQ(console_->writes()[0], "2025-01-31 09:05:07.042 " + detail + "\n");
  EXPECT_EQ(console_->writes()[1], console_->writes()[0]);
}

TEST_F(RequestLoggersTest, LogStdoutOffWritesOnlyFiles) {
  testing::TempDir dir;
  // The path is set on the server logger before the request loggers are first used, so they
  // inherit the directory. The check passes if SetPath reports no error.
  ASSERT_FALSE(server_.SetPath(dir.str()));
  RequestLogSettings settings;
  settings.access_log_enabled = true;
  // Keeps the access and error logs off the console; the server logger's own console output is not
  // affected.
  settings.log_stdout = false;
  RequestLoggers loggers(server_, settings);
  RequestLogRecord r = login_request();
  r.error = errors::New("x");
  loggers.Log(nullptr, r);
  server_.Info(nullptr, "server line");
  ASSERT_EQ(console_->writes().size(), 1u);  // the server logger's own line still reaches the console
  EXPECT_EQ(testing::ReadFile(dir / "access-20250131.log"), "2025-01-31 09:05:07.042 " + AccessLogText(r) + "\n");
  // The 28 bytes are 24 for the time with its space and 4 for the status with its space, which is
  // enough to see that the entry went to this file without a level tag.
  EXPECT_EQ(testing::ReadFile(dir / "error-20250131.log").substr(0, 28), "2025-01-31 09:05:07.042 200 ");
  EXPECT_EQ(testing::ReadFile(dir / "2025-01-31.log"), "2025-01-31 09:05:07.042 [INFO] server line\n");
}

}  // namespace
}  // namespace vesk::log
