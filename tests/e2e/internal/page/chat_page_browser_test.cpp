// The chat page in a real browser: one headless Chromium, driven by tests/tools/chat_page_browser.js,
// opens the page twice from the real program; the pages exchange messages, show markup as text, and
// reconnect by themselves after the program restarts on the same address. Screenshots are taken and
// must be pictures; what the pages show is checked in their DOM by the script.
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/find_program.h"
#include "support/ports.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace vesk::testing {
namespace {

using namespace std::chrono_literals;

std::string FileStart(const std::filesystem::path& p, std::size_t n) {
  std::ifstream in(p, std::ios::binary);
  std::string s(n, '\0');
  in.read(s.data(), static_cast<std::streamsize>(n));
  s.resize(static_cast<std::size_t>(in.gcount()));
  return s;
}

TEST(ChatPageBrowser, TwoPagesChatShowMarkupAsTextAndReconnectAfterARestart) {
  auto chromium = FindOnPath("chromium");
  auto node = FindOnPath("node");
  ASSERT_TRUE(chromium) << "chromium is not installed (scripts/install-deps.sh --test installs it)";
  ASSERT_TRUE(node) << "node is not installed (scripts/install-deps.sh --test installs it)";

  TempDir dir, shots, control;
  const int port = FreePort();
  dir.Write("config.yaml",
            "server:\n  address: \"127.0.0.1:" + std::to_string(port) + "\"\nchat:\n  pagePath: /chat\n");
  auto server = std::make_unique<ServerProcess>(Hermetic(dir.path()));
  ASSERT_EQ(server->WaitForPort(), port) << server->Stdout();

  ProcessOptions browser;
  browser.binary = *node;
  browser.args = {std::string(VESK_TESTS_DIR) + "/tools/chat_page_browser.js", *chromium,
                  "http://127.0.0.1:" + std::to_string(port) + "/chat", shots.path().string(), control.path().string()};
  ServerProcess driver(browser);

  ASSERT_TRUE(driver.WaitForOutput("RESTART", 60s)) << driver.Stdout() << driver.Stderr();
  ASSERT_EQ(Interrupt(*server), 0);
  server = std::make_unique<ServerProcess>(Hermetic(dir.path()));
  ASSERT_EQ(server->WaitForPort(), port) << server->Stdout();
  control.Write("restarted", "");

  ASSERT_EQ(driver.Wait(60s), 0) << driver.Stdout() << driver.Stderr();
  const std::string out = driver.Stdout();
  for (const char* step :
       {"ok connected", "ok exchanged", "ok markup shown as text", "ok reconnected", "ok exchanged after restart"}) {
    EXPECT_NE(out.find(step), std::string::npos) << step << "\n" << out;
  }
  for (const char* shot : {"exchanged.png", "markup.png", "disconnected.png", "reconnected.png"}) {
    EXPECT_EQ(FileStart(shots.path() / shot, 8), "\x89PNG\r\n\x1a\n") << shot;
  }
}

}  // namespace
}  // namespace vesk::testing
