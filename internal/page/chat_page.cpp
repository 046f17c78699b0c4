/*
 * Answers GET requests for the caller's `path` with the built-in page as UTF-8 HTML; the handler
 * captures nothing, so it keeps no reference to the caller's string.
 */
#include "internal/page/chat_page.h"

#include <boost/asio/awaitable.hpp>

#include "http/request.h"
#include "http/routing/route_group.h"
#include "http/server/server.h"

namespace vesk::page {

void BindChatPage(http::Server& server, const std::string& path) {
  server.Group("/", [&path](http::RouteGroup& g) {
    g.BindFunc("GET", path, std::string(kChatPageHandler), [](http::Request& r) -> boost::asio::awaitable<void> {
      r.response_headers().Set("Content-Type", "text/html; charset=utf-8");
      r.Write(ChatPageHtml());
      co_return;
    });
  });
}

}  // namespace vesk::page
