// The diagnostic routes (pprof.h) as a feature of a server: entered at start while `pprofEnabled` is on.
#pragma once

#include <memory>

#include "http/server/feature.h"

namespace vesk::http {

std::unique_ptr<ServerFeature> NewDiagnosticsFeature();

}  // namespace vesk::http
