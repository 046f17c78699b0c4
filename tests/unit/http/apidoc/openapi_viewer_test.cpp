/*
 * Checks the HTML page that displays the API document, the script that page loads, and the log
 * lines that announce both addresses at startup. ViewerPage fills the document path into either a
 * custom template or, when the template is empty, the built-in page, which also receives the
 * script URL. ViewerScriptUrl chooses that URL from the configured value and from whether the
 * build embedded the real script. The tests of the embedded script depend on the build having
 * fetched it and on files in the build and source trees.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "http/apidoc/openapi_startup.h"
#include "http/apidoc/viewer.h"
#include "support/lines.h"

namespace vesk::http {
namespace {

using testing::ReadFile;

TEST(OpenApiViewerTest, BuiltInPageIsTheRedocPageForTheDocumentPath) {
  const std::string expected = R"(<!DOCTYPE html>
<html>
<head>
  <title>API Reference</title>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <style>
    body {
      margin: 0;
      padding: 0;
    }
  </style>
</head>
<body>
  <redoc spec-url="/api.json" show-object-schema-examples="true"></redoc>
  <script src="redoc.standalone.js"> </script>
</body>
</html>
)";
  // The empty template selects the built-in page, which is compared as a whole, including its line
  // breaks.
  EXPECT_EQ(ViewerPage("", "/api.json", "redoc.standalone.js"), expected);
  // BuiltInViewerPage fills in the script URL but leaves the document placeholder in place, for
  // ViewerPage to replace.
  EXPECT_NE(BuiltInViewerPage("x.js").find(R"(spec-url="{SwaggerUIDocUrl}")"), std::string::npos);
}

// The URL lands inside a quoted attribute, so '&', '<', '>' and '"' have to be written as
// entities. Otherwise a quote in the URL would end the attribute early.
TEST(OpenApiViewerTest, ScriptUrlGoesIntoTheScriptElementEscaped) {
  struct Case {
    std::string url;
    std::string element;
  };
  for (const Case& c : {
           Case{"redoc.standalone.js", R"(<script src="redoc.standalone.js"> </script>)"},
           Case{"https://cdn.example/redoc.js", R"(<script src="https://cdn.example/redoc.js"> </script>)"},
           Case{"/js/r.js?a=1&b=2", R"(<script src="/js/r.js?a=1&amp;b=2"> </script>)"},
           Case{R"(x"><script>alert(1)</script>)",
                R"(<script src="x&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;"> </script>)"},
       }) {
    std::string page = ViewerPage("", "/doc", c.url);
    EXPECT_NE(page.find(c.element), std::string::npos) << c.url << "\n" << page;
    // The page's own script element has a src attribute, so a bare "<script>" could only come from
    // a URL that was inserted unescaped.
    EXPECT_EQ(page.find("<script>"), std::string::npos) << c.url;
  }
}

// A custom template is used as it stands apart from the placeholder, which must match exactly,
// including letter case and closing brace, and is replaced wherever it occurs. The script URL has
// no effect here.
TEST(OpenApiViewerTest, TemplateReplacesTheBuiltInPage) {
  struct Case {
    std::string tmpl;
    std::string doc_path;
    std::string page;
  };
  for (const Case& c : {
           Case{"<a href='{SwaggerUIDocUrl}'>{SwaggerUIDocUrl}</a>", "/api.json", "<a href='/api.json'>/api.json</a>"},
           Case{"{SwaggerUIDocUrl}{SwaggerUIDocUrl}", "/d", "/d/d"},
           Case{"no placeholder at all", "/api.json", "no placeholder at all"},
           Case{"{SwaggerUIDocUrl", "/api.json", "{SwaggerUIDocUrl"},
           Case{"{swaggeruidocurl}", "/api.json", "{swaggeruidocurl}"},
           // the path is put in once; a path holding the placeholder text is not expanded again
           Case{"[{SwaggerUIDocUrl}]", "/{SwaggerUIDocUrl}", "[/{SwaggerUIDocUrl}]"},
           Case{"<p>{SwaggerUIDocUrl}</p>", "", "<p></p>"},
       }) {
    EXPECT_EQ(ViewerPage(c.tmpl, c.doc_path, "ignored.js"), c.page) << c.tmpl;
  }
}

// A configured URL wins whether or not the script is bundled. When it is empty, the bundled copy
// is used if there is one, and the remote address otherwise.
TEST(OpenApiViewerTest, ScriptUrlDefaultsToTheLocalCopyWhenBundled) {
  EXPECT_EQ(ViewerScriptUrl("", true), "redoc.standalone.js");
  EXPECT_EQ(ViewerScriptUrl("", false), kViewerRemoteScriptUrl);
  EXPECT_EQ(ViewerScriptUrl("https://cdn.example/r.js", true), "https://cdn.example/r.js");
  EXPECT_EQ(ViewerScriptUrl("/static/r.js", false), "/static/r.js");
  EXPECT_TRUE(std::string_view(kViewerRemoteScriptUrl).starts_with("https://"));
  EXPECT_TRUE(std::string_view(kViewerRemoteScriptUrl).ends_with("/redoc.standalone.js"));
}

TEST(OpenApiViewerTest, TheBuildEmbedsTheRealViewerScriptByteForByte) {
  // Fatal, because the remaining checks make sense only for the real script.
  ASSERT_TRUE(ViewerScriptBundled()) << "the build fell back to the placeholder script: was npm able to fetch redoc?";
  std::string_view script = ViewerScript();
  EXPECT_TRUE(script.starts_with("/*! For license information please see redoc.standalone.js.LICENSE.txt */"));
  EXPECT_EQ(ViewerScriptUrl(""), "redoc.standalone.js");

  // The embedded bytes are exactly the file the build fetched.
  const std::filesystem::path fetched =
      std::filesystem::path(VESK_BINARY).parent_path() / "http" / "viewer" / "redoc.standalone.js";
  ASSERT_TRUE(std::filesystem::exists(fetched)) << fetched;
  const std::string file = ReadFile(fetched);
  // The sizes are compared first, which gives a short message when the file was cut off or changed
  // in length.
  ASSERT_EQ(script.size(), file.size());
  // Written with == inside EXPECT_TRUE because a failing EXPECT_EQ would print both scripts in
  // full.
  EXPECT_TRUE(script == file);
}

TEST(OpenApiViewerTest, PlaceholderScriptIsRecognised) {
  const std::string placeholder =
      ReadFile(std::filesystem::path(VESK_SOURCE_DIR) / "http" / "apidoc" / "viewer_placeholder.js");
  ASSERT_FALSE(placeholder.empty());
  EXPECT_TRUE(IsViewerPlaceholder(placeholder));
  // This relies on the build having embedded the real script; with the fallback embedded, the
  // check fails.
  EXPECT_FALSE(IsViewerPlaceholder(ViewerScript()));
  EXPECT_FALSE(IsViewerPlaceholder(""));
  // The beginning of a comment is not enough to be taken for the placeholder.
  EXPECT_FALSE(IsViewerPlaceholder("/* vesk"));
}

// One pair of configured paths, where an empty path means that the part is switched off, with the
// log lines expected in order. The what text is used directly as the test name, so it must not
// contain spaces.
struct StartupCase {
  const char* what;
  std::string openapi_path;
  std::string swagger_path;
  std::vector<StartupLine> lines;
};

class OpenApiStartupTest : public ::testing::TestWithParam<StartupCase> {};

TEST_P(OpenApiStartupTest, LinesComeInOrderWithTheirLevels) {
  const StartupCase& c = GetParam();
  std::vector<StartupLine> got = OpenApiStartupLines(c.openapi_path, c.swagger_path, "http://127.0.0.1:8000");
  // Fatal, so that the loop below never indexes past the end of the expected lines.
  ASSERT_EQ(got.size(), c.lines.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].level, c.lines[i].level) << i;
    EXPECT_EQ(got[i].text, c.lines[i].text) << i;
  }
}

using log::Level;
INSTANTIATE_TEST_SUITE_P(
    Table, OpenApiStartupTest,
    ::testing::Values(
        StartupCase{"both_empty", "", "", {{Level::Info, "openapi specification is disabled"}}},
        StartupCase{"viewer_only",
                    "",
                    "/swagger",
                    {{Level::Info, "swagger ui is serving at address: http://127.0.0.1:8000/swagger/"},
                     {Level::Warning,
                      "openapi specification is disabled but swagger ui is serving, which might make no sense"}}},
        StartupCase{"document_only",
                    "/api.json",
                    "",
                    {{Level::Info, "openapi specification is serving at address: http://127.0.0.1:8000/api.json"}}},
        StartupCase{"both",
                    "/api.json",
                    "/swagger",
                    {{Level::Info, "swagger ui is serving at address: http://127.0.0.1:8000/swagger/"},
                     {Level::Info, "openapi specification is serving at address: http://127.0.0.1:8000/api.json"}}}),
    [](const auto& param_info) { return std::string(param_info.param.what); });

}  // namespace
}  // namespace vesk::http
