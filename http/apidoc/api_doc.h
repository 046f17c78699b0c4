// The API description document and its viewer page, wired into a server's start and its requests.
#pragma once

#include <string>

#include "errors/error.h"
#include "http/request.h"

namespace vesk::http {

class Server;

// Start-up step 1: enters the document's route (bound on the server itself, every method, no middleware).
void EnterApiDocRoutes(Server& server);
// Start-up step 9: the document and viewer lines, then the document built from the routes.
errors::ErrorPtr BuildApiDoc(Server& server);
// Serves the viewer page and its script under the viewer path; true when it answered the request.
bool ServeViewer(Request& r, const std::string& original_path);

}  // namespace vesk::http
