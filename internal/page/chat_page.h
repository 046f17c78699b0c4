// The chat page: one HTML file with its script (internal/page/chat.html), built into the program and
// served at chat.pagePath. It talks to the chat endpoint of the host it came from.
#pragma once

#include <string>
#include <string_view>

namespace vesk::http {
class Server;
}  // namespace vesk::http

namespace vesk::page {

// The route's handler name in the route table.
inline constexpr std::string_view kChatPageHandler = "vesk/internal/page.ChatPage";

// The page's bytes as built in.
std::string_view ChatPageHtml();

// Enters the route GET `path` that answers the page (no middleware).
void BindChatPage(http::Server& server, const std::string& path);

}  // namespace vesk::page
