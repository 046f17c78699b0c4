// The plain line logger of the chat: "YYYY/MM/DD HH:MM:SS <fixed> <error>\n" on standard error.
#pragma once

#include <string_view>

namespace vesk::log {

// Writes one whole line to standard error in one write; calls from any thread are serialised.
void LineLog(std::string_view fixed, std::string_view error_text);

}  // namespace vesk::log
