// Serving one request: preparation, handler lookup, the middleware chain, failures and the status rules.
#pragma once

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "http/request.h"
#include "text/url.h"

namespace vesk::http {

class Dispatcher {
 public:
  // Runs the request from preparation to the settled status; the connection writes the answer.
  static boost::asio::awaitable<void> Serve(Request& r);
  // The middleware chain ("next").
  static boost::asio::awaitable<void> Next(Request& r);

  // The lookup path: x-url-path, else the escaped path when it holds non-canonical escapes, else the path.
  // The view is of the request or, when the path had to be made, of `storage`.
  static std::string_view LookupPath(const Request& r, std::string& storage);
  static std::shared_ptr<const std::vector<MatchedItem>> Lookup(Request& r);

 private:
  static void Failure(Request& r);
  static void Finish(Request& r);
};

// The request decodes its path with the shared codec.
using text::PercentDecode;

// The tracing middleware every server carries from birth.
boost::asio::awaitable<void> TracingMiddleware(Request& r);

}  // namespace vesk::http
