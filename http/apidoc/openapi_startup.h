// The lines the server logs at start-up about the API document and its viewer page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "log/logger.h"

namespace vesk::http {

struct StartupLine {
  log::Level level;
  std::string text;
};

// In the order they are written. `base_address` is the local base address, e.g. "http://127.0.0.1:8000".
std::vector<StartupLine> OpenApiStartupLines(std::string_view openapi_path, std::string_view swagger_path,
                                             std::string_view base_address);

}  // namespace vesk::http
