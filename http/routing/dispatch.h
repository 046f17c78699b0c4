// Serving one request: preparation, the serve hooks, the handler lookup, the middleware chain and the
// status rules of the finishing step.
#pragma once

#include <string>
#include <string_view>

#include "http/request.h"

namespace vesk::http {

class Dispatcher {
 public:
  // A request runs from preparation to the settled status, through the routes and hooks of its router,
  // in three steps: Start, then the chain when Start says it is left to run (`co_await r.Next()`, on
  // the caller's coroutine: the dispatcher keeps no frame of its own), then Finish. The connection
  // writes the answer.
  //
  // Prepares the request and runs the serve hooks and the handler lookup; true when the matched chain
  // is left to run (a chain that would call nothing has then run already).
  static bool Start(Request& r);
  // The finishing step: the settled status, the answer's own headers, a body for a bare status.
  static void Finish(Request& r);

  // The lookup path: x-url-path, else the escaped path when it holds non-canonical escapes, else the path.
  // The view is of the request or, when the path had to be made, of `storage`.
  static std::string_view LookupPath(const Request& r, std::string& storage);
  // The matched items of the request (its method, lookup path and host) in its router.
  static MatchedItems Lookup(const Request& r);
};

}  // namespace vesk::http
