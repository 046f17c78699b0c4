// The page that shows the API document in the ReDoc viewer, and the viewer's script, which the
// server serves itself so that the page works without internet access.
#pragma once

#include <string>
#include <string_view>

namespace vesk::http {

// Every occurrence in the page is replaced by the document's path.
inline constexpr std::string_view kViewerDocUrlPlaceholder = "{SwaggerUIDocUrl}";

// The file name the script is served under, below the viewer path. Relative to the page at
// viewer path + "/", this name is also the script's URL.
inline constexpr std::string_view kViewerScriptName = "redoc.standalone.js";
inline constexpr std::string_view kViewerScriptContentType = "application/javascript";

// Where a build without its own copy of the script loads it from; the version the build bundles.
inline constexpr std::string_view kViewerRemoteScriptUrl =
    "https://cdn.redoc.ly/redoc/v2.5.4/bundles/redoc.standalone.js";

// The built-in page with its script element pointing at `script_url`; the document path is still
// the placeholder.
std::string BuiltInViewerPage(std::string_view script_url);

// The page served at the viewer path + "/": `page_template` when it is not empty, else the built-in
// page, with every placeholder replaced by `doc_path`.
std::string ViewerPage(std::string_view page_template, std::string_view doc_path, std::string_view script_url);

// The script bytes built into the program: the viewer itself, or a small stand-in that says it is
// missing when the build could not fetch it.
std::string_view ViewerScript();
bool ViewerScriptBundled();
// Whether `script` is that stand-in (http/apidoc/viewer_placeholder.js).
bool IsViewerPlaceholder(std::string_view script);

// The script URL for the built-in page: `configured` when set, else the local copy when the build
// bundled the script, else the remote location.
std::string ViewerScriptUrl(std::string_view configured, bool bundled = ViewerScriptBundled());

}  // namespace vesk::http
