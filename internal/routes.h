// The application's route groups, registered on a server the same way by the program, the tests and
// the benchmarks.
#pragma once

#include "http/server/server.h"

namespace vesk::routes {

// "/test": the response envelope middleware and LoginController (GET /test/login).
void RegisterLoginRoutes(http::Server& server);
// "/websocket": the response envelope middleware and WebsocketController (GET /websocket/Websocket).
void RegisterChatRoutes(http::Server& server);
// Both groups, in that order (the route table lists them so).
void RegisterRoutes(http::Server& server);

}  // namespace vesk::routes
