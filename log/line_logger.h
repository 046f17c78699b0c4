// The standard line logger: plain, time-stamped lines on standard error, written whole and one at a
// time. Used by the chat, which logs a fixed text ending in a colon and an error's text.
#pragma once

#include <string>
#include <string_view>

namespace vesk::log {

// Writes "YYYY/MM/DD HH:MM:SS <fixed_text> <error_text>\n" to standard error in one write.
void LineLog(std::string_view fixed_text, std::string_view error_text);

}  // namespace vesk::log
