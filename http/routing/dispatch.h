// Serving one request: preparation, the serve hooks, the handler lookup, the middleware chain and the
// status rules of the finishing step.
#pragma once

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "http/request.h"

namespace vesk::http {

class Dispatcher {
 public:
  // Runs the request from preparation to the settled status, through the routes and hooks of its
  // router; the connection writes the answer.
  static boost::asio::awaitable<void> Serve(Request& r);

  // The lookup path: x-url-path, else the escaped path when it holds non-canonical escapes, else the path.
  // The view is of the request or, when the path had to be made, of `storage`.
  static std::string_view LookupPath(const Request& r, std::string& storage);
  // The matched items of the request (its method, lookup path and host) in its router.
  static MatchedItems Lookup(const Request& r);

 private:
  static void Finish(Request& r);
};

}  // namespace vesk::http
