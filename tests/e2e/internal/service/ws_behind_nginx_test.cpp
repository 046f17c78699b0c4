// The chat behind nginx with the snippet of docs/OPERATING.md, read from the document itself: a browser
// origin's upgrade passes the same-origin check, a message goes round, and an idle client that answers
// pings outlives nginx's proxy_read_timeout, which a client of a chat without pings does not.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "support/nginx_process.h"
#include "support/ports.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "support/ws_client.h"

namespace vesk::testing {
namespace {

using namespace std::chrono_literals;

// The chat's snippet for this machine: nginx on `listen`, vesk on `upstream`, a 2 s read timeout.
std::string Localised(std::string snippet, int listen, int upstream) {
  ReplaceInSnippet(snippet, "listen 80;", "listen 127.0.0.1:" + std::to_string(listen) + ";");
  ReplaceInSnippet(snippet, "127.0.0.1:8000", "127.0.0.1:" + std::to_string(upstream));
  ReplaceInSnippet(snippet, "proxy_read_timeout 75s;", "proxy_read_timeout 2s;");
  return snippet;
}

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
  ASSERT_TRUE(std::filesystem::exists(NginxProcess::Binary()))
      << "nginx is not installed (scripts/install-deps.sh --test)";
  const std::string snippet = DocumentedNginxSnippet("## The chat");
  ASSERT_NE(snippet.find("proxy_set_header Host $http_host;"), std::string::npos) << snippet;

  TempDir pinging_dir, silent_dir;
  const int pinging_port = FreePort(), silent_port = FreePort();
  auto pinging = StartVesk(pinging_dir, pinging_port, "chat:\n  pingInterval: 500ms\n");
  auto silent = StartVesk(silent_dir, silent_port, "");
  const int front_port = FreePort(), control_port = FreePort();
  NginxProcess front(Localised(snippet, front_port, pinging_port), front_port);
  NginxProcess control(Localised(snippet, control_port, silent_port), control_port);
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
