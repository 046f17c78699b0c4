// The chat behind nginx with the snippet of docs/OPERATING.md, read from the document itself: a browser
// origin's upgrade passes the same-origin check, a message goes round, and an idle client that answers
// pings outlives nginx's proxy_read_timeout, which a client of a chat without pings does not.
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/find_program.h"
#include "support/ports.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/ws_client.h"

namespace vesk::testing {
namespace {

using namespace std::chrono_literals;

// The first nginx block after the heading "## The chat" of the operators' document.
std::string DocumentedSnippet() {
  std::ifstream in(std::string(VESK_SOURCE_DIR) + "/docs/OPERATING.md");
  std::stringstream all;
  all << in.rdbuf();
  const std::string doc = all.str();
  const std::size_t section = doc.find("\n## The chat\n");
  const std::size_t start = doc.find("```nginx\n", section);
  if (section == std::string::npos || start == std::string::npos) return {};
  const std::size_t body = start + 9;
  return doc.substr(body, doc.find("```", body) - body);
}

// The snippet for this machine: nginx on `listen`, vesk on `upstream`, a 2 s read timeout.
std::string Localised(std::string snippet, int listen, int upstream) {
  const auto replace = [&snippet](const std::string& from, const std::string& to) {
    const std::size_t at = snippet.find(from);
    EXPECT_NE(at, std::string::npos) << "the documented snippet has no \"" << from << "\"";
    if (at != std::string::npos) snippet.replace(at, from.size(), to);
  };
  replace("listen 80;", "listen 127.0.0.1:" + std::to_string(listen) + ";");
  replace("127.0.0.1:8000", "127.0.0.1:" + std::to_string(upstream));
  replace("proxy_read_timeout 75s;", "proxy_read_timeout 2s;");
  return snippet;
}

// nginx in the foreground, one process, everything under a temporary prefix.
class Nginx {
 public:
  Nginx(const std::string& snippet, int port) : port_(port) {
    const std::string p = prefix_.path().string();
    prefix_.Write("logs/.keep", "");
    prefix_.Write("nginx.conf", "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + p +
                                    "/nginx.pid;\nerror_log " + p + "/logs/error.log info;\n"
                                    "events { worker_connections 64; }\nhttp {\n  access_log off;\n"
                                    "  client_body_temp_path " + p + "/body;\n  proxy_temp_path " + p + "/proxy;\n" +
                                    snippet + "}\n");
    ProcessOptions o;
    o.binary = Binary();
    o.args = {"-p", p + "/", "-c", p + "/nginx.conf", "-e", p + "/logs/error.log"};
    process_ = std::make_unique<ServerProcess>(o);
  }
  static std::string Binary() { return FindOnPath("nginx").value_or("/usr/sbin/nginx"); }
  bool WaitReady() {
    return WaitFor(
        [&] {
          try {
            Client probe(port_);
            return true;
          } catch (const std::exception&) {
            return false;
          }
        },
        10s);
  }
  std::string ErrorLog() const {
    std::ifstream in(prefix_.path() / "logs/error.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  TempDir prefix_;
  int port_;
  std::unique_ptr<ServerProcess> process_;
};

std::unique_ptr<ServerProcess> StartVesk(TempDir& dir, int port, const std::string& chat) {
  dir.Write("config.yaml", "server:\n  address: \"127.0.0.1:" + std::to_string(port) + "\"\n" + chat);
  auto p = std::make_unique<ServerProcess>(Hermetic(dir.path()));
  EXPECT_EQ(p->WaitForPort(), port) << p->Stdout();
  return p;
}

// An upgrade as a browser on the proxy's address sends it: Host and Origin name nginx.
std::unique_ptr<WsClient> JoinThrough(int nginx_port) {
  auto c = std::make_unique<WsClient>(nginx_port);
  const std::string host = Client::Host(nginx_port);
  c->Send(HandshakeRequest(host, {"Origin: http://" + host}));
  auto answer = c->ReadResponse(/*with_body=*/false);
  EXPECT_TRUE(answer && answer->status == 101) << (answer ? answer->raw : "no answer");
  return c;
}

bool RoundTrip(WsClient& c, const std::string& text) {
  if (!c.Send(ClientFrame(kFin | 1, text))) return false;
  for (int frames = 0; frames < 20; ++frames) {  // pings may come first
    auto f = c.ReadFrame();
    if (!f) return false;
    if (f->opcode == 9) {
      c.Send(ClientFrame(kFin | 0xA, f->payload));
      continue;
    }
    return f->opcode == 1 && f->payload == text;
  }
  return false;
}

TEST(ChatBehindNginx, TheDocumentedSnippetCarriesTheChatAndPingsKeepIdleClientsPastTheReadTimeout) {
  ASSERT_TRUE(std::filesystem::exists(Nginx::Binary())) << "nginx is not installed (scripts/install-deps.sh --test)";
  const std::string snippet = DocumentedSnippet();
  ASSERT_NE(snippet.find("proxy_set_header Host $http_host;"), std::string::npos) << snippet;

  TempDir pinging_dir, silent_dir;
  const int pinging_port = FreePort(), silent_port = FreePort();
  auto pinging = StartVesk(pinging_dir, pinging_port, "chat:\n  pingInterval: 500ms\n");
  auto silent = StartVesk(silent_dir, silent_port, "");
  const int front_port = FreePort(), control_port = FreePort();
  Nginx front(Localised(snippet, front_port, pinging_port), front_port);
  Nginx control(Localised(snippet, control_port, silent_port), control_port);
  ASSERT_TRUE(front.WaitReady()) << front.ErrorLog();
  ASSERT_TRUE(control.WaitReady()) << control.ErrorLog();

  auto kept = JoinThrough(front_port);
  auto cut = JoinThrough(control_port);
  ASSERT_TRUE(RoundTrip(*kept, "through nginx")) << front.ErrorLog();
  ASSERT_TRUE(RoundTrip(*cut, "through nginx too")) << control.ErrorLog();

  // Idle for longer than proxy_read_timeout (2 s): the kept client only answers pings.
  int pings = 0;
  const auto idle_until = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < idle_until) {
    auto f = kept->ReadFrame();
    ASSERT_TRUE(f) << "the connection through nginx ended after " << pings << " pings\n" << front.ErrorLog();
    ASSERT_EQ(f->opcode, 9);
    ++pings;
    ASSERT_TRUE(kept->Send(ClientFrame(kFin | 0xA, f->payload)));
  }
  EXPECT_GE(pings, 3);
  EXPECT_TRUE(RoundTrip(*kept, "still here")) << front.ErrorLog();
  // Without pings nginx has ended the other one by now.
  EXPECT_TRUE(cut->ReadUntilClosed()) << "the client of the chat without pings was not cut";
}

}  // namespace
}  // namespace vesk::testing
