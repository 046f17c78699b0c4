// The static-file service (files.h) as a feature of a server: its roots are checked at start, files
// answer before the routes and directories after them.
#pragma once

#include <memory>

#include "http/server/feature.h"

namespace vesk::http {

std::unique_ptr<ServerFeature> NewStaticFilesFeature();

}  // namespace vesk::http
