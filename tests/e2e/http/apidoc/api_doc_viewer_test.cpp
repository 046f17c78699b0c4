// The viewer page and its script as the real server serves them under the viewer path.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "http/apidoc/viewer.h"
#include "support/api_doc_server.h"

namespace vesk::testing {
namespace {

const std::string kBoth = "server:\n  openapiPath: /api.json\n  swaggerPath: /swagger\n";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The script URL the built-in page uses when none is configured: the server's own copy, relative to the
// page, when this build carries the script.
std::string DefaultScriptUrl() { return http::ViewerScriptUrl(""); }

class OpenApiViewerTest : public ::testing::Test {
 protected:
  void Start(const std::string& config) {
    server_ = std::make_unique<ApiDocServer>(config);
    ASSERT_TRUE(server_->Start()) << server_->process().Stdout() << server_->process().Stderr();
  }
  HttpResponse Get(const std::string& target) { return HttpRequest(server_->port(), "GET", target); }

  std::unique_ptr<ApiDocServer> server_;
};

TEST_F(OpenApiViewerTest, BuiltInPagePointsTheViewerAtTheDocument) {
  Start(kBoth);
  HttpResponse r = Get("/swagger/");
  ASSERT_EQ(r.status, 200) << r.raw;
  ASSERT_TRUE(r.Header("Content-Type").has_value());
  EXPECT_TRUE(r.Header("Content-Type")->starts_with("text/html")) << *r.Header("Content-Type");
  const std::string& page = r.body;
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << page;
  EXPECT_TRUE(Contains(page, "<title>API Reference</title>")) << page;
  EXPECT_TRUE(Contains(page, "<meta name=\"viewport\"")) << page;
  EXPECT_TRUE(Contains(page, "margin: 0;") && Contains(page, "padding: 0;")) << page;
  EXPECT_TRUE(Contains(page, "<redoc spec-url=\"/api.json\" show-object-schema-examples=\"true\"></redoc>")) << page;
  EXPECT_TRUE(Contains(page, "<script src=\"" + DefaultScriptUrl() + "\">")) << page;
  EXPECT_FALSE(Contains(page, "{SwaggerUIDocUrl}")) << page;
  // The page is not a route's answer: no envelope, and the same on every request.
  EXPECT_EQ(Get("/swagger/").body, page);
}

TEST_F(OpenApiViewerTest, ViewerPathMatchesWithoutRegardToCase) {
  Start("server:\n  openapiPath: /v1/api.json\n  swaggerPath: /Docs/Viewer\n");
  for (const char* target : {"/Docs/Viewer/", "/docs/viewer/", "/DOCS/VIEWER/", "/dOcS/vIeWeR/"}) {
    HttpResponse r = Get(target);
    EXPECT_EQ(r.status, 200) << target << "\n" << r.raw;
    EXPECT_TRUE(Contains(r.body, "<redoc spec-url=\"/v1/api.json\"")) << target << "\n" << r.body;
  }
  // Only the viewer's directory answers the page.
  for (const char* target : {"/Docs/Viewer", "/Docs/Viewer/x", "/Docs/Viewerx/", "/Docs/", "/Docs/Viewer/index.html"}) {
    HttpResponse r = Get(target);
    EXPECT_NE(r.status, 200) << target << "\n" << r.raw;
    EXPECT_FALSE(Contains(r.body, "<redoc")) << target;
  }
}

TEST_F(OpenApiViewerTest, TemplateReplacesThePageWithEveryPlaceholderFilled) {
  Start(kBoth +
        "  swaggerUITemplate: '<html><body data-doc=\"{SwaggerUIDocUrl}\">{SwaggerUIDocUrl}|{SwaggerUIDocUrl}"
        "|{swaggeruidocurl}</body></html>'\n  swaggerUIScriptUrl: /ignored.js\n");
  HttpResponse r = Get("/swagger/");
  ASSERT_EQ(r.status, 200) << r.raw;
  // The placeholder is matched with its case; the script URL setting concerns the built-in page only.
  EXPECT_EQ(r.body, "<html><body data-doc=\"/api.json\">/api.json|/api.json|{swaggeruidocurl}</body></html>");
}

TEST_F(OpenApiViewerTest, NoPageWithoutTheDocument) {
  Start("server:\n  swaggerPath: /swagger\n");
  HttpResponse r = Get("/swagger/");
  EXPECT_EQ(r.status, 404) << r.raw;
  EXPECT_EQ(r.body, "Not Found");
  EXPECT_EQ(Get("/api.json").status, 404);
}

TEST_F(OpenApiViewerTest, ScriptIsServedFromTheServerItself) {
  Start(kBoth);
  for (const char* target : {"/swagger/redoc.standalone.js", "/SWAGGER/redoc.standalone.js"}) {
    HttpResponse r = Get(target);
    ASSERT_EQ(r.status, 200) << target;
    ASSERT_TRUE(r.Header("Content-Type").has_value());
    EXPECT_TRUE(r.Header("Content-Type")->starts_with("application/javascript")) << *r.Header("Content-Type");
    EXPECT_EQ(r.body.size(), http::ViewerScript().size()) << target;
    EXPECT_TRUE(r.body == http::ViewerScript()) << target << ": not the script built into the program";
  }
  if (!http::ViewerScriptBundled()) {
    GTEST_SKIP() << "this build carries only the stand-in script (npm could not fetch the viewer at build time)";
  }
  EXPECT_FALSE(http::IsViewerPlaceholder(Get("/swagger/redoc.standalone.js").body));
  // The page's relative script URL resolves, from /swagger/, to that copy.
  EXPECT_EQ(DefaultScriptUrl(), "redoc.standalone.js");
}

struct ScriptUrlCase {
  std::string name;
  std::string yaml_value;  // as written in config.yaml
  std::string src;         // the script element's src attribute as served
};
void PrintTo(const ScriptUrlCase& c, std::ostream* os) { *os << c.name; }

class OpenApiViewerScriptUrl : public OpenApiViewerTest, public ::testing::WithParamInterface<ScriptUrlCase> {};

TEST_P(OpenApiViewerScriptUrl, SettingPointsThePageElsewhere) {
  Start(kBoth + "  swaggerUIScriptUrl: " + GetParam().yaml_value + "\n");
  HttpResponse r = Get("/swagger/");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_TRUE(Contains(r.body, "<script src=\"" + GetParam().src + "\"> </script>")) << r.body;
  // The document's element is untouched whatever the URL holds.
  EXPECT_TRUE(Contains(r.body, "<redoc spec-url=\"/api.json\" show-object-schema-examples=\"true\"></redoc>"))
      << r.body;
  // Nothing the setting holds can end the attribute early.
  std::size_t script = r.body.find("<script src=\"");
  ASSERT_NE(script, std::string::npos);
  std::size_t attr_end = r.body.find('"', script + 13);
  EXPECT_EQ(r.body.substr(script + 13, attr_end - script - 13), GetParam().src);
}

INSTANTIATE_TEST_SUITE_P(
    Values, OpenApiViewerScriptUrl,
    ::testing::Values(ScriptUrlCase{"local_path", "/assets/viewer.js", "/assets/viewer.js"},
                      ScriptUrlCase{"remote", "https://example.invalid/redoc.js", "https://example.invalid/redoc.js"},
                      ScriptUrlCase{"query", "'/v.js?a=1&b=2'", "/v.js?a=1&amp;b=2"},
                      ScriptUrlCase{"hostile", "'x\"></script><script>alert(1)</script>'",
                                    "x&quot;&gt;&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
                      ScriptUrlCase{"empty_means_default", "''", DefaultScriptUrl()}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace vesk::testing
