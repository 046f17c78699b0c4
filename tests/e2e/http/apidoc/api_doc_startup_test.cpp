// The start-up lines about the API document and its viewer page, for each way the two paths can be
// set, and their place ahead of the route table.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/api_doc_server.h"

namespace vesk::testing {
namespace {

struct ExpectedLine {
  std::string level;  // as the log line shows it: INFO, WARN
  std::string text;   // "{base}" stands for http://127.0.0.1:PORT
  bool startup_trace_id;
};

struct StartupCase {
  std::string name;
  std::string config;
  std::vector<ExpectedLine> lines;  // in the order they must appear
  bool document_route;              // whether the route table lists the document's route
};
void PrintTo(const StartupCase& c, std::ostream* os) { *os << c.name; }

std::string RegexEscape(const std::string& s) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(s, special, R"(\$&)");
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

const std::string kDisabled = "openapi specification is disabled";

class OpenApiStartupTest : public ::testing::TestWithParam<StartupCase> {};

TEST_P(OpenApiStartupTest, LinesComeInOrderBeforeTheRouteTable) {
  const StartupCase& c = GetParam();
  ApiDocServer server(c.config);
  ASSERT_TRUE(server.Start()) << server.process().Stdout() << server.process().Stderr();
  const std::string& out = server.startup_output();
  std::size_t table_at = out.find("ADDRESS");
  ASSERT_NE(table_at, std::string::npos);

  std::size_t previous_end = 0;
  for (const ExpectedLine& line : c.lines) {
    std::string text = Replace(line.text, "{base}", server.base_address());
    // The start-up trace id is required on the disabled line; the others may or may not carry one.
    std::string trace = line.startup_trace_id ? R"(\{[0-9a-f]{32}\} )" : R"((\{[0-9a-f]{32}\} )?)";
    std::regex full(R"((^|\n)\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} \[)" + line.level + R"(\] )" + trace +
                    RegexEscape(text) + "\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, full)) << "missing line: [" << line.level << "] " << text << "\n" << out;
    std::size_t at = static_cast<std::size_t>(m.position(0) + m.length(1));
    EXPECT_GE(at, previous_end) << "out of order: " << text << "\n" << out;
    EXPECT_LT(at, table_at) << "after the route table: " << text << "\n" << out;
    previous_end = static_cast<std::size_t>(m.position(0) + m.length(0));
  }

  // No other line about the document or the viewer.
  std::size_t mentions = 0;
  for (const char* needle : {"openapi specification", "swagger ui"}) {
    for (std::size_t at = out.find(needle); at != std::string::npos; at = out.find(needle, at + 1)) {
      // "...disabled but swagger ui is serving..." mentions both in one line.
      std::size_t line_start = out.rfind('\n', at) + 1;
      if (std::string(needle) == "swagger ui" && out.find("openapi specification", line_start) < at) continue;
      ++mentions;
    }
  }
  EXPECT_EQ(mentions, c.lines.size()) << out;

  EXPECT_EQ(server.lists_route("/api.json"), c.document_route) << out;
  EXPECT_TRUE(server.lists_route("/test/login")) << out;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, OpenApiStartupTest,
    ::testing::Values(
        StartupCase{"no_config_file", "", {{"INFO", kDisabled, true}}, false},
        StartupCase{
            "both_empty", "server:\n  openapiPath: \"\"\n  swaggerPath: \"\"\n", {{"INFO", kDisabled, true}}, false},
        StartupCase{
            "only_viewer",
            "server:\n  swaggerPath: /swagger\n",
            {{"INFO", "swagger ui is serving at address: {base}/swagger/", false},
             {"WARN", "openapi specification is disabled but swagger ui is serving, which might make no sense", false}},
            false},
        StartupCase{"only_document",
                    "server:\n  openapiPath: /api.json\n",
                    {{"INFO", "openapi specification is serving at address: {base}/api.json", false}},
                    true},
        StartupCase{"both",
                    "server:\n  openapiPath: /api.json\n  swaggerPath: /swagger\n",
                    {{"INFO", "swagger ui is serving at address: {base}/swagger/", false},
                     {"INFO", "openapi specification is serving at address: {base}/api.json", false}},
                    true},
        // Keys are matched loosely, under the other server node name too.
        StartupCase{"loose_keys",
                    "httpserver:\n  OpenAPI-Path: /api.json\n  swagger_path: /swagger\n",
                    {{"INFO", "swagger ui is serving at address: {base}/swagger/", false},
                     {"INFO", "openapi specification is serving at address: {base}/api.json", false}},
                    true}),
    [](const auto& param_info) { return param_info.param.name; });

// With the document off, none of the paths it could have answers.
TEST(OpenApiStartup, DefaultServesNoDocumentAndNoViewer) {
  ApiDocServer server("");
  ASSERT_TRUE(server.Start()) << server.process().Stdout();
  for (const char* target : {"/api.json", "/swagger/", "/openapi.json"}) {
    HttpResponse r = HttpRequest(server.port(), "GET", target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body, "Not Found") << target;
  }
  // The table holds the application's routes only: none for every method.
  ASSERT_TRUE(server.lists_route("/test/login")) << server.startup_output();
  EXPECT_EQ(server.route_table().rows.size(), server.lists_route(kChatRoute) ? 2u : 1u) << server.startup_output();
}

// A document or viewer setting that is no text stops the start with a fatal line naming the key.
TEST(OpenApiStartup, NonTextSettingsAreRefusedBeforeAnythingListens) {
  struct Case {
    std::string yaml;
    std::string key;
    std::string why;
  };
  for (const Case& c :
       {Case{"openapiPath: [/a, /b]", "openapiPath", "a list cannot be converted to a text"},
        Case{"swaggerPath: {a: 1}", "swaggerPath", "a map cannot be converted to a text"},
        Case{"swaggerUITemplate: [x]", "swaggerUITemplate", "a list cannot be converted to a text"},
        Case{"swaggerUIScriptUrl: {src: x}", "swaggerUIScriptUrl", "a map cannot be converted to a text"}}) {
    TempDir dir;
    dir.Write("config.yaml", "server:\n  " + c.yaml + "\n");
    ProcessOptions o;
    o.cwd = dir.path();
    RunResult r = RunToEnd(o);
    EXPECT_EQ(r.status, 1) << c.yaml << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find("[FATA]"), std::string::npos) << c.yaml << "\n" << r.out;
    EXPECT_NE(r.out.find("invalid value of key \"" + c.key + "\" for server setting \"" + c.key + "\": " + c.why),
              std::string::npos)
        << c.yaml << "\n"
        << r.out;
    EXPECT_EQ(r.out.find("listening on"), std::string::npos) << c.yaml << "\n" << r.out;
    EXPECT_EQ(r.out.find("ADDRESS"), std::string::npos) << c.yaml << "\n" << r.out;
  }
}

}  // namespace
}  // namespace vesk::testing
