// The general nginx example of docs/OPERATING.md, read from the document itself, in front of vesk over
// TLS: the login comes through with the client's address, scheme and host passed on, the example's
// limit_req refuses a burst beyond its allowance, and a chat upgrade from the site's own origin passes
// the same-origin check.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/certificate.h"
#include "support/configured_server.h"
#include "support/find_program.h"
#include "support/nginx_process.h"
#include "support/ports.h"

namespace vesk::testing {
namespace {

constexpr const char* kSite = "chat.example.org";

class LoginBehindNginx : public ::testing::Test {
 protected:
  void SetUp() override {
    curl_ = FindOnPath("curl").value_or("");
    ASSERT_FALSE(curl_.empty()) << "curl is not installed (scripts/install-deps.sh --test)";
    ASSERT_TRUE(std::filesystem::exists(NginxProcess::Binary())) << "nginx is not installed";
    ASSERT_TRUE(MakeSelfSignedCertificate(certs_.path(), std::string("DNS:") + kSite));

    AddUser(vesk_dir_.path() / "users.db", "user1", "pw");
    const int vesk_port = FreePort();
    vesk_dir_.Write("config.yaml",
                    "server:\n  address: \"127.0.0.1:" + std::to_string(vesk_port) + "\"\n  accessLogEnabled: true\n");
    vesk_ = std::make_unique<ServerProcess>(Hermetic(vesk_dir_.path()));
    ASSERT_EQ(vesk_->WaitForPort(), vesk_port) << vesk_->Stdout();

    std::string snippet = DocumentedNginxSnippet("## Running behind nginx");
    port_ = FreePort();
    ReplaceInSnippet(snippet, "listen 443 ssl;",
                     "listen 127.0.0.1:" + std::to_string(port_) + " ssl;\n    ssl_certificate " + certs_.str() +
                         "/cert.pem;\n    ssl_certificate_key " + certs_.str() + "/key.pem;");
    ReplaceInSnippet(snippet, "127.0.0.1:8000", "127.0.0.1:" + std::to_string(vesk_port));
    nginx_ = std::make_unique<NginxProcess>(snippet, port_);
    ASSERT_TRUE(nginx_->WaitReady()) << nginx_->ErrorLog();
  }

  // curl over TLS to the site's name on nginx's port, trusting only the test's certificate.
  RunResult Curl(std::vector<std::string> args) {
    ProcessOptions o;
    o.binary = curl_;
    o.args = {"-s",         "--http1.1",
              "--max-time", "10",
              "--cacert",   certs_.str() + "/cert.pem",
              "--resolve",  std::string(kSite) + ":" + std::to_string(port_) + ":127.0.0.1"};
    o.args.insert(o.args.end(), args.begin(), args.end());
    return RunToEnd(o);
  }
  std::string Url(const std::string& target) const {
    return "https://" + std::string(kSite) + ":" + std::to_string(port_) + target;
  }

  std::string curl_;
  TempDir certs_, vesk_dir_;
  std::unique_ptr<ServerProcess> vesk_;
  std::unique_ptr<NginxProcess> nginx_;
  int port_ = 0;
};

TEST_F(LoginBehindNginx, TheLoginComesThroughWithTheClientsAddressSchemeAndHost) {
  RunResult r = Curl({"-i", "-H", "X-Forwarded-For: 203.0.113.7", Url("/test/login?email=user1&password=pw")});
  ASSERT_EQ(r.status, 0) << r.err << nginx_->ErrorLog();
  HttpResponse answer = ParseResponse(r.out);
  EXPECT_EQ(answer.status, 200) << r.out;
  EXPECT_EQ(answer.body, R"({"message":"Login successful","data":{"email":"user1"}})");
  // nginx appends its own client to X-Forwarded-For; vesk logs the first item, the scheme nginx saw and
  // the host without nginx's port ($host).
  ASSERT_TRUE(vesk_->WaitForOutput("\"GET https chat.example.org /test/login?email=user1&password=****** HTTP/1.1\""))
      << vesk_->Stdout();
  EXPECT_NE(vesk_->Stdout().find(", 203.0.113.7, \"\", \"curl/"), std::string::npos) << vesk_->Stdout();
}

TEST_F(LoginBehindNginx, TheExamplesRateLimitRefusesLoginsBeyondItsBurst) {
  // 5 a second with a burst of 10: of 30 requests at once, about the first 11 pass.
  std::vector<std::string> args = {"-w", "%{http_code}\n"};
  for (int i = 0; i < 30; ++i) {
    args.push_back(Url("/test/login?email=user1"));
    args.insert(args.end(), {"-o", "/dev/null"});
  }
  RunResult r = Curl(args);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream codes(r.out);
  std::vector<std::string> seen;
  for (std::string code; std::getline(codes, code);) seen.push_back(code);
  ASSERT_EQ(seen.size(), 30u) << r.out;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(seen[i], "200") << "request " << i << " of the burst\n" << r.out;
  int refused = 0;
  for (const std::string& code : seen) {
    EXPECT_TRUE(code == "200" || code == "503") << code;
    refused += code == "503";
  }
  EXPECT_GE(refused, 1) << r.out;
}

TEST_F(LoginBehindNginx, AChatUpgradeFromTheSitesOriginPassesTheSameOriginCheck) {
  // curl shows the 101 and then waits on the upgraded connection until its time limit.
  RunResult r = Curl({"-i", "-N", "--max-time", "2", "-H", "Connection: Upgrade", "-H", "Upgrade: websocket", "-H",
                      "Sec-WebSocket-Version: 13", "-H", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "-H",
                      std::string("Origin: https://") + kSite, Url("/websocket/Websocket")});
  EXPECT_EQ(r.out.rfind("HTTP/1.1 101 ", 0), 0u) << r.out << r.err << nginx_->ErrorLog();
  EXPECT_NE(r.out.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace vesk::testing
