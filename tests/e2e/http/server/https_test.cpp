// HTTPS end to end: a self-signed certificate made by the test, TLS listeners on httpsAddr (or on
// address when httpsAddr is empty), the login over TLS checked with curl, the listening lines and the
// ADDRESS cell, and the fatal reports for certificate or key files that cannot be used.

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/certificate.h"
#include "support/configured_server.h"
#include "support/find_program.h"

namespace vesk::testing {
namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;

// Compared as a whole string, so the key order and spacing of the server's JSON matter as much as
// the values.
const std::string kLoginOk = R"({"message":"Login successful","data":{"email":"user1"}})";

// One certificate is made per suite and copied into a fresh directory for each test, so a test may
// add or break files without touching another's. HttpsFileTest derives from this class, so the
// suite-level setup and teardown run once more for that suite.
class HttpsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // An empty string stands for a tool that was not found; SetUp turns it into a failure of each
    // test.
    openssl_ = FindOnPath("openssl").value_or("");
    curl_ = FindOnPath("curl").value_or("");
    // Leaves keys_ null. SetUp checks the same condition before it dereferences keys_, so the two
    // tests must stay in step.
    if (openssl_.empty() || curl_.empty()) return;
    keys_ = new TempDir;
    // TlsGet connects by IP address and curl checks the certificate against that address, so the
    // certificate has to name 127.0.0.1.
    MakeSelfSignedCertificate(keys_->path(), "IP:127.0.0.1");
  }
  static void TearDownTestSuite() {
    delete keys_;
    // Deleting null does nothing when the tools were missing; the reset keeps a later suite from
    // seeing the freed directory.
    keys_ = nullptr;
  }

  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs without its
    // certificate files.
    ASSERT_FALSE(openssl_.empty() || curl_.empty())
        << "openssl and curl are needed to make and check TLS (scripts/install-deps.sh --test)";
    fs::copy_file(keys_->path() / "cert.pem", dir_.path() / "cert.pem");
    fs::copy_file(keys_->path() / "key.pem", dir_.path() / "key.pem");
    // The same email and password appear in the login URLs below, and kLoginOk expects this email
    // back.
    AddUser(dir_.path() / "users.db", "user1", "pw");
  }

  // `node` is pasted below "server:", so each of its lines needs its own two-space indent and line
  // end. Tests then wait with WaitForRouteTable or ListeningPorts before they connect.
  void Start(const std::string& node) {
    dir_.Write("config.yaml", "server:\n" + node);
    server_ = std::make_unique<ServerProcess>(Hermetic(dir_.path()));
  }

  // Listened ports of the lines for `scheme` ("http" or "https").
  std::vector<int> ListeningPorts(const std::string& scheme, std::size_t expected) {
    std::regex re(scheme + R"( server started listening on \[127\.0\.0\.1:(\d+)\])");
    std::vector<int> ports;
    // Polls for at most 500 x 20 ms, about 10 s, because the lines appear some time after the
    // process starts.
    for (int i = 0; i < 500 && ports.size() < expected; ++i) {
      // Each round scans the whole output again, so ports found earlier would otherwise be counted
      // twice.
      ports.clear();
      // The regex iterators point into this string, so it needs a name that outlives the loop
      // below.
      std::string out = server_->Stdout();
      for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it)
        ports.push_back(std::stoi((*it)[1]));
      if (ports.size() < expected) std::this_thread::sleep_for(20ms);
    }
    // After a timeout the list is shorter than `expected`, and it can be longer if extra lines
    // were out; callers therefore assert the exact size before indexing.
    return ports;
  }

  // GET over TLS with curl, trusting only the test's certificate.
  HttpResponse TlsGet(int port, const std::string& target) {
    ProcessOptions o;
    o.binary = curl_;
    o.cwd = dir_.path();
    // "-i" puts the status line and headers in front of the body, which ParseResponse needs.
    // Without "-f" curl also exits with 0 for a 404, so a nonzero status means that the transfer
    // or the certificate check failed.
    o.args = {"-s",
              "-i",
              "--max-time",
              "10",
              "--cacert",
              (dir_.path() / "cert.pem").string(),
              fmt::format("https://127.0.0.1:{}{}", port, target)};
    RunResult r = RunToEnd(o);
    EXPECT_EQ(r.status, 0) << "curl: " << r.err;
    return ParseResponse(r.out);
  }

  static inline std::string openssl_, curl_;
  static inline TempDir* keys_ = nullptr;
  TempDir dir_;
  // Declared after dir_, so it is destroyed first and the process object is gone before the
  // directory it works in.
  std::unique_ptr<ServerProcess> server_;
};

TEST_F(HttpsTest, HttpsTakesTheAddressWhenHttpsAddrIsEmpty) {
  Start("  address: \"127.0.0.1:0\"\n  httpsCertPath: cert.pem\n  httpsKeyPath: key.pem\n");
  auto table = WaitForRouteTable(*server_);
  ASSERT_TRUE(table) << server_->Stdout();
  auto ports = ListeningPorts("https", 1);
  ASSERT_EQ(ports.size(), 1u) << server_->Stdout();
  // "https server started" does not contain this text, so the search finds plain listeners only.
  EXPECT_EQ(server_->Stdout().find("http server started"), std::string::npos) << "no plain listener";

  HttpResponse r = TlsGet(ports[0], "/test/login?email=user1&password=pw");
  EXPECT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, kLoginOk);
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.Header("Server"), "vesk");
  EXPECT_EQ(TlsGet(ports[0], "/nothing").status, 404);

  // The TLS entry keeps the address as configured, ":0" included, so the real port can be read
  // only from the listening line.
  EXPECT_EQ(table->Cell(*table->Row("/test/login"), "ADDRESS"), "tls127.0.0.1:0");
}

TEST_F(HttpsTest, PlainAndTlsListenersSideBySide) {
  // Absolute certificate paths are used here, while the other tests give names relative to the
  // test directory.
  Start(
      fmt::format("  address: \"127.0.0.1:0\"\n  httpsAddr: \"127.0.0.1:0\"\n  httpsCertPath: {}\n"
                  "  httpsKeyPath: {}\n",
                  (dir_.path() / "cert.pem").string(), (dir_.path() / "key.pem").string()));
  auto table = WaitForRouteTable(*server_);
  ASSERT_TRUE(table) << server_->Stdout();
  auto plain = ListeningPorts("http", 1);
  auto tls = ListeningPorts("https", 1);
  ASSERT_EQ(plain.size(), 1u) << server_->Stdout();
  ASSERT_EQ(tls.size(), 1u) << server_->Stdout();

  EXPECT_EQ(HttpRequest(plain[0], "GET", "/test/login?email=user1&password=pw").body, kLoginOk);
  EXPECT_EQ(TlsGet(tls[0], "/test/login?email=user1&password=pw").body, kLoginOk);
  // The two entries differ: the plain one shows the port it obtained, the TLS one still shows the
  // written ":0".
  EXPECT_EQ(table->Cell(*table->Row("/test/login"), "ADDRESS"), fmt::format("127.0.0.1:{},tls127.0.0.1:0", plain[0]));
}

TEST_F(HttpsTest, HttpsAddrListWithoutPlainAddress) {
  Start(
      "  address: \"\"\n  httpsAddr: \"127.0.0.1:0,127.0.0.1:0\"\n  httpsCertPath: cert.pem\n"
      "  httpsKeyPath: key.pem\n");
  auto table = WaitForRouteTable(*server_);
  ASSERT_TRUE(table) << server_->Stdout();
  auto tls = ListeningPorts("https", 2);
  ASSERT_EQ(tls.size(), 2u) << server_->Stdout();
  EXPECT_EQ(server_->Stdout().find("http server started"), std::string::npos);
  for (int port : tls) EXPECT_EQ(TlsGet(port, "/test/login?email=user1&password=pw").body, kLoginOk);
  // The prefix stands once before the whole list, not before each item.
  EXPECT_EQ(table->Cell(*table->Row("/test/login"), "ADDRESS"), "tls127.0.0.1:0,127.0.0.1:0");
}

TEST_F(HttpsTest, PlainTextOnTheTlsPortIsNotServed) {
  Start("  address: \"127.0.0.1:0\"\n  httpsCertPath: cert.pem\n  httpsKeyPath: key.pem\n");
  auto ports = ListeningPorts("https", 1);
  ASSERT_EQ(ports.size(), 1u) << server_->Stdout();
  // Sends an unencrypted request to the TLS port. The answer may hold anything but the login
  // result, so only that text is excluded.
  std::string answer = RawExchange(ports[0], "GET /test/login?email=user1&password=pw HTTP/1.1\r\nHost: x\r\n\r\n", 5s);
  EXPECT_EQ(answer.find("Login successful"), std::string::npos) << answer;
  EXPECT_TRUE(server_->WaitForOutput("TLS handshake error")) << server_->Stdout();
  // The listener goes on serving TLS.
  EXPECT_EQ(TlsGet(ports[0], "/test/login?email=user1&password=pw").body, kLoginOk);
}

// One set of unusable certificate settings and the text that its failure must print.
struct FileCase {
  std::string label;
  std::string files;    // the certificate and key lines of the server node
  std::string message;  // a text of the fatal entry
};

// Inherits SetUp, so a valid cert.pem and key.pem lie beside the bad file and only the setting
// under test is wrong.
class HttpsFileTest : public HttpsTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(HttpsFileTest, UnusableFilesEndTheProcessWithAFatalEntry) {
  // This file exists, so the garbage cases get past the "does not exist" check and fail on the
  // content instead.
  dir_.Write("garbage.pem", "not a certificate\n");
  dir_.Write("config.yaml", "server:\n  address: \"127.0.0.1:0\"\n" + GetParam().files);
  // Start is not used because the process is expected to end by itself, and its exit status is
  // part of the check.
  RunResult r = RunToEnd(Hermetic(dir_.path()));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("[FATA]"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(GetParam().message), std::string::npos) << GetParam().message << "\n" << r.out;
  // The fatal entry has to come before any listener opens, plain or TLS.
  EXPECT_EQ(r.out.find("listening on"), std::string::npos) << r.out;
}

// A certificate path alone is enough to switch HTTPS on, so leaving out the key is fatal and
// reports an empty file name. For the garbage files only the file name is expected, not the rest
// of the message.
INSTANTIATE_TEST_SUITE_P(
    Files, HttpsFileTest,
    ::testing::Values(FileCase{"MissingCertificate", "  httpsCertPath: nope.pem\n  httpsKeyPath: key.pem\n",
                               "enable HTTPS failed: certificate file \"nope.pem\" does not exist"},
                      FileCase{"MissingKey", "  httpsCertPath: cert.pem\n  httpsKeyPath: sub/nokey.pem\n",
                               "enable HTTPS failed: key file \"sub/nokey.pem\" does not exist"},
                      FileCase{"CertificateWithoutKey", "  httpsCertPath: cert.pem\n",
                               "enable HTTPS failed: key file \"\" does not exist"},
                      FileCase{"CertificateThatIsNoCertificate",
                               "  httpsCertPath: garbage.pem\n  httpsKeyPath: key.pem\n", "garbage.pem"},
                      FileCase{"KeyThatIsNoKey", "  httpsCertPath: cert.pem\n  httpsKeyPath: garbage.pem\n",
                               "garbage.pem"}),
    [](const auto& param_info) { return param_info.param.label; });

// The counterpart of CertificateWithoutKey: a key path alone does not switch HTTPS on, and the
// address stays a plain listener.
TEST_F(HttpsTest, KeyWithoutCertificateLeavesPlainHttp) {
  Start("  address: \"127.0.0.1:0\"\n  httpsKeyPath: key.pem\n");
  auto plain = ListeningPorts("http", 1);
  ASSERT_EQ(plain.size(), 1u) << server_->Stdout();
  EXPECT_EQ(HttpRequest(plain[0], "GET", "/test/login?email=user1&password=pw").body, kLoginOk);
}

}  // namespace
}  // namespace vesk::testing
