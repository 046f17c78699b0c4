// The viewer page in a real browser: headless Chromium loads it from the real server, with every other
// host unreachable, runs the viewer script the server serves itself, and shows the operations.

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/apidoc/viewer.h"
#include "support/api_doc_server.h"
#include "support/find_program.h"
#include "support/system.h"

namespace vesk::testing {
namespace {

using namespace std::chrono_literals;

std::optional<std::string> FindChromium() {
  for (const char* name : {"chromium", "chromium-browser"}) {
    if (auto path = FindOnPath(name)) return path;
  }
  return std::nullopt;
}

struct BrowserRun {
  int status = -1;  // -1: killed at the time limit
  std::string dom;
  std::string log;
};

// Loads `url` in a fresh headless browser and gives the DOM once the page has settled (the virtual-time
// budget lets scripts and fetches finish). The browser is killed, by its pid, past `limit`.
BrowserRun LoadPage(const std::string& chromium, const std::string& url, std::chrono::milliseconds limit = 120s) {
  TempDir profile;
  ProcessOptions o;
  o.binary = chromium;
  o.args = {"--headless", "--disable-gpu", "--no-first-run", "--no-default-browser-check",
            "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-extensions",
            "--disable-dev-shm-usage", "--user-data-dir=" + (profile.path() / "profile").string(),
            // No internet: every host name but the loopback address fails to resolve.
            "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1", "--window-size=1280,900",
            "--virtual-time-budget=20000", "--dump-dom", url};
  // The sandbox cannot start as root; as any other user it stays on.
  if (RunningAsRoot()) o.args.insert(o.args.begin(), "--no-sandbox");
  o.env = {{"HOME", profile.path().string()},
           {"XDG_CONFIG_HOME", (profile.path() / "config").string()},
           {"XDG_CACHE_HOME", (profile.path() / "cache").string()}};
  o.cwd = profile.path();
  RunResult r = RunToEnd(o, limit);
  return BrowserRun{r.status, r.out, r.err};
}

std::string Tail(const std::string& s, std::size_t n = 3000) { return s.size() > n ? s.substr(s.size() - n) : s; }

// An operation as the viewer shows it: its section, keyed by tag, path and method, and its summary as
// the section's heading.
void ExpectOperation(const std::string& dom, const std::string& section, const std::string& summary) {
  EXPECT_NE(dom.find("data-section-id=\"" + section + "\""), std::string::npos) << section;
  std::regex heading("<h2[^>]*><a[^>]*href=\"#" + std::regex_replace(section, std::regex(R"([.~/])"), R"(\$&)") +
                     "\"[^>]*></a>" + summary + R"(\s*</h2>)");
  EXPECT_TRUE(std::regex_search(dom, heading)) << "no heading \"" << summary << "\" for " << section;
}

TEST(OpenApiBrowser, ViewerShowsBothOperationsWithoutInternetAccess) {
  auto chromium = FindChromium();
  if (!chromium) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh --test installs it)";
  if (!http::ViewerScriptBundled()) {
    GTEST_SKIP() << "this build carries no viewer script (npm could not fetch it at build time), so the page "
                    "would need internet access";
  }
  ApiDocServer server("server:\n  openapiPath: /api.json\n  swaggerPath: /swagger\n");
  ASSERT_TRUE(server.Start()) << server.process().Stdout() << server.process().Stderr();

  BrowserRun run = LoadPage(*chromium, server.base_address() + "/swagger/");
  ASSERT_EQ(run.status, 0) << "browser did not finish in time or failed\n" << Tail(run.log);
  const std::string& dom = run.dom;
  ASSERT_FALSE(dom.empty()) << Tail(run.log);

  // The page came from the server, and its script from the server's own copy.
  EXPECT_NE(dom.find("<title>API Reference</title>"), std::string::npos) << Tail(dom);
  EXPECT_NE(dom.find("<script src=\"redoc.standalone.js\">"), std::string::npos) << Tail(dom);
  // The viewer ran and read the document: it fills the element with its menu and sections.
  EXPECT_NE(dom.find("role=\"menu\""), std::string::npos) << "the viewer did not render\n" << Tail(dom);
  EXPECT_EQ(dom.find("Something went wrong"), std::string::npos) << Tail(dom);

  ExpectOperation(dom, "tag/Login/paths/~1test~1login/get", "Demo");
  for (const char* name : {"email", "password"}) {
    EXPECT_NE(dom.find("<span class=\"property-name\">" + std::string(name) + "</span>"), std::string::npos)
        << "parameter " << name << " not shown";
  }
  if (server.lists_route(kChatRoute)) {
    ExpectOperation(dom, "tag/Chat/paths/~1websocket~1Websocket/get", "WebsocketDemo");
  } else {
    std::cout << "[ NOTE ] the route table lists no chat route yet; only the login operation is checked\n";
  }
}

}  // namespace
}  // namespace vesk::testing
