/*
 * Takes an nginx snippet out of the operators' document and runs nginx on it in a temporary
 * directory. The snippet functions work on plain text, so a test can adapt ports or paths before
 * the constructor wraps the result in a full configuration and starts the process. The constructor
 * does not wait for nginx, so WaitReady has to succeed before a test sends requests.
 */
#include "support/nginx_process.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/find_program.h"
#include "support/http_client.h"
#include "support/wait.h"

namespace vesk::testing {
namespace {

// A file that cannot be opened reads as empty, so a missing document ends as "no such heading" and
// a missing log as "".
std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

}  // namespace

std::string DocumentedNginxSnippet(const std::string& heading) {
  const std::string doc = ReadAll(std::string(VESK_TESTS_DIR) + "/../docs/OPERATING.md");
  // The newlines on both sides make the heading match a whole line, so "## The chat" does not find
  // "## The chat rooms".
  const std::size_t section = doc.find("\n" + heading + "\n");
  if (section == std::string::npos) return {};
  const std::size_t start = doc.find("```nginx\n", section);
  if (start == std::string::npos) return {};
  // 9 is the length of the opening fence with its newline; the body runs from there up to the next
  // fence.
  const std::size_t body = start + 9;
  return doc.substr(body, doc.find("```", body) - body);
}

void ReplaceInSnippet(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  // EXPECT records the failure and goes on, so the check below is still needed: replace would
  // throw on npos.
  EXPECT_NE(at, std::string::npos) << "the documented snippet has no \"" << from << "\"";
  if (at != std::string::npos) text.replace(at, from.size(), to);
}

NginxProcess::NginxProcess(const std::string& snippet, int port) : port_(port) {
  const std::string p = prefix_.path().string();
  prefix_.Write("logs/.keep", "");
  // Without a daemon or a master, the started process is itself the nginx that serves. The pid,
  // log and temporary paths point into the prefix, and the snippet lands just before the brace
  // that closes the http block.
  prefix_.Write("nginx.conf", "daemon off;\nmaster_process off;\nworker_processes 1;\npid " + p +
                                  "/nginx.pid;\nerror_log " + p +
                                  "/logs/error.log info;\n"
                                  "events { worker_connections 64; }\nhttp {\n  access_log off;\n"
                                  "  client_body_temp_path " +
                                  p + "/body;\n  proxy_temp_path " + p + "/proxy;\n" + snippet + "}\n");
  ProcessOptions o;
  o.binary = Binary();
  // "-e" covers messages nginx writes before it has read error_log from the configuration, so they
  // reach ErrorLog too.
  o.args = {"-p", p + "/", "-c", p + "/nginx.conf", "-e", p + "/logs/error.log"};
  process_ = std::make_unique<ServerProcess>(o);
}

std::string NginxProcess::Binary() { return FindOnPath("nginx").value_or("/usr/sbin/nginx"); }

bool NginxProcess::WaitReady() {
  return WaitFor(
      [&] {
        try {
          // The constructor throws while the port refuses connections, which counts as "not yet";
          // a probe that connects is closed again at once.
          Client probe(port_);
          return true;
        } catch (const std::exception&) {
          return false;
        }
      },
      std::chrono::seconds(10));
}

std::string NginxProcess::ErrorLog() const { return ReadAll(prefix_.path() / "logs/error.log"); }

}  // namespace vesk::testing
