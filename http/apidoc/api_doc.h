// The API description document and its viewer page as a feature of a server: the document's route is
// entered at start (bound on the server itself, every method, no middleware), the document is built from
// the routes once the listeners are open, after the start-up lines about both, and the viewer page and
// its script answer under the viewer path before any route.
#pragma once

#include <memory>
#include <string_view>

#include "http/request.h"
#include "http/server/feature.h"

namespace vesk::http {

std::unique_ptr<ServerFeature> NewApiDocFeature();

// Serves the viewer page and its script under the viewer path; true when it answered the request.
// `original_path` is the URL path before its trailing "/" were trimmed.
bool ServeViewer(Request& r, std::string_view original_path);

}  // namespace vesk::http
