/*
 * Chooses the start-up lines from which of the two paths are set: the viewer's line comes first,
 * then the document's address, a warning when only the viewer is on, or a plain note when both are
 * off.
 */
#include "http/apidoc/openapi_startup.h"

#include <fmt/format.h>

namespace vesk::http {

std::vector<StartupLine> OpenApiStartupLines(std::string_view openapi_path, std::string_view swagger_path,
                                             std::string_view base_address) {
  std::vector<StartupLine> lines;
  if (!swagger_path.empty()) {
    lines.push_back(
        {log::Level::Info, fmt::format("swagger ui is serving at address: {}{}/", base_address, swagger_path)});
  }
  if (!openapi_path.empty()) {
    lines.push_back({log::Level::Info,
                     fmt::format("openapi specification is serving at address: {}{}", base_address, openapi_path)});
  } else if (!swagger_path.empty()) {
    lines.push_back({log::Level::Warning,
                     "openapi specification is disabled but swagger ui is serving, which might make no sense"});
  } else {
    // ApiDoc::Listening compares against this exact text.
    lines.push_back({log::Level::Info, "openapi specification is disabled"});
  }
  return lines;
}

}  // namespace vesk::http
