/*
 * Assembles the viewer page and decides where its script comes from. ViewerPage takes the custom
 * template or the built-in page and puts the document path into it, while ViewerScriptUrl picks
 * the script address from the setting and from whether the embedded script is the real one.
 */
#include "http/apidoc/viewer.h"

namespace vesk::http {
namespace {

// Marks the stand-in script (http/apidoc/viewer_placeholder.js) that a build without the viewer embeds.
constexpr std::string_view kPlaceholderMarker = "/* vesk: viewer script placeholder */";

// The script URL goes into an attribute; keep it from ending the attribute or the element.
std::string AttributeEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  // The search resumes behind each hit and the result is built separately, so inserted text is
  // never searched again. `from` must not be empty, or the position would stop advancing.
  std::size_t pos = 0;
  while (true) {
    std::size_t hit = text.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(text, pos);
  return out;
}

}  // namespace

std::string BuiltInViewerPage(std::string_view script_url) {
  std::string page = R"(<!DOCTYPE html>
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
  <redoc spec-url="{SwaggerUIDocUrl}" show-object-schema-examples="true"></redoc>
  <script src=")";
  page += AttributeEscape(script_url);
  page += R"("> </script>
</body>
</html>
)";
  return page;
}

std::string ViewerPage(std::string_view page_template, std::string_view doc_path, std::string_view script_url) {
  // A custom template has only its document placeholder filled in; `script_url` is used by the
  // built-in page alone.
  if (!page_template.empty()) return ReplaceAll(page_template, kViewerDocUrlPlaceholder, doc_path);
  return ReplaceAll(BuiltInViewerPage(script_url), kViewerDocUrlPlaceholder, doc_path);
}

// The marker has to be the very first bytes of the script, with nothing before it.
bool IsViewerPlaceholder(std::string_view script) { return script.starts_with(kPlaceholderMarker); }

bool ViewerScriptBundled() { return !IsViewerPlaceholder(ViewerScript()); }

std::string ViewerScriptUrl(std::string_view configured, bool bundled) {
  if (!configured.empty()) return std::string(configured);
  return std::string(bundled ? kViewerScriptName : kViewerRemoteScriptUrl);
}

}  // namespace vesk::http
