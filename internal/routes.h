// The program's route groups, registered on a server in one place: the program, the tests and the
// benchmarks all call RegisterRoutes, so they serve the same routes with the same middleware.
#pragma once

#include "http/server/server.h"

namespace vesk::routes {

// "/test" with the response envelope middleware and LoginController (GET /test/login), then
// "/websocket" with the same middleware and WebsocketController (GET /websocket/Websocket).
void RegisterRoutes(http::Server& server);

}  // namespace vesk::routes
